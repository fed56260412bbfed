/*
 * Lets a spin box keep text that is not yet a valid number, and checks such fields when a dialog
 * is to be accepted. CTypedSpinBox passes over the QSpinBox event handling that would replace
 * unfinished text. AcceptTypedFields then has TypedFieldRefusal search the dialog's enabled,
 * visible fields for the first whose text does not hold, and ShowRefusal reports it and puts the
 * focus there. One field is reported per attempt.
 */
#include "korgui/CTypedFields.h"

#include <cfloat>
#include <cmath>
#include <sstream>

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include "korgui/CDialogHook.h"
#include "korgui/CDoubleSpinBox.h"

namespace TELV {

// ---------------------------------------------------------------------------
// CTypedSpinBox

CTypedSpinBox::CTypedSpinBox(QWidget* parent) : TKeepTyped<QSpinBox>(parent) {}

// The text holds if QSpinBox accepts it and it lies a whole number of steps above the minimum.
// With minimum 1 and step 5, 6 holds and 7 does not. The qualified call uses QSpinBox's own check
// and bypasses overrides.
bool CTypedSpinBox::HoldsValue() const {
    QString input = text();
    int pos = 0;
    if (QSpinBox::validate(input, pos) != QValidator::Acceptable) return false;
    // Taken in long long because the distance can exceed an int: from -2000000000 to 2000000000 it
    // is 4000000000.
    const long long offset = static_cast<long long>(valueFromText(input)) - minimum();
    // A step of 0 or 1 is settled by the first test, so the remainder is never taken by 0.
    return singleStep() <= 1 || offset % singleStep() == 0;
}

// Looser than HoldsValue, as the step is left out: a number off the step gets QSpinBox's usual
// event handling and is refused only by the check on Ok.
bool CTypedSpinBox::Typing() const {
    QString input = text();
    int pos = 0;
    return QSpinBox::validate(input, pos) != QValidator::Acceptable;
}

void CTypedSpinBox::focusOutEvent(QFocusEvent* event) {
    // On losing focus QSpinBox interprets its text, which would replace an unacceptable entry with
    // a valid number.
    if (!Typing()) {
        QSpinBox::focusOutEvent(event);
        return;
    }
    QCoreApplication::sendEvent(lineEdit(), event);  // the field's own end of editing, without a value
    QWidget::focusOutEvent(event);
}

void CTypedSpinBox::changeEvent(QEvent* event) {
    // QSpinBox also interprets its text when its window becomes inactive, as happens when a
    // message box opens over the dialog. Skipping that keeps the refused text in place.
    if (event->type() == QEvent::ActivationChange && Typing()) {
        QWidget::changeEvent(event);
        return;
    }
    QSpinBox::changeEvent(event);
}

void CTypedSpinBox::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && Typing()) {
        event->ignore();  // on to the dialog's default button, which refuses the text
        return;
    }
    QSpinBox::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// The check on Ok

namespace {

// The classic locale gives a decimal point whatever the global locale is. The stream's default of
// six significant digits applies: 1234567 becomes 1.23457e+06.
std::string BoundText(double v) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << v;
    return text.str();
}

// A bound worth naming: finite and not the largest double (a field without a
// real bound on that side).
bool Named(double v) { return std::isfinite(v) && std::fabs(v) < DBL_MAX; }

// Looks for a name in the buddy label, then the "caption" property, then the object name. A label
// "&Width:" gives "Width"; one with nothing left after the trimming is passed over.
QString Caption(const QWidget& root, const QWidget* field) {
    for (const QLabel* label : root.findChildren<QLabel*>())
        if (label->buddy() == field) {
            QString text = label->text();
            text.remove(QLatin1Char('&'));
            text = text.trimmed();
            if (text.endsWith(QLatin1Char(':'))) text.chop(1);
            if (!text.trimmed().isEmpty()) return text.trimmed();
        }
    const QVariant caption = field->property("caption");
    if (caption.isValid() && !caption.toString().isEmpty()) return caption.toString();
    return field->objectName();
}

// The field a line edit belongs to: the spin box around it, or the edit itself.
bool InsideSpinBox(const QWidget* edit) {
    // The window itself is still tested before the climb stops. IsField relies on this to leave
    // out the line edit inside a spin box, which would otherwise be checked as a second field.
    for (const QWidget* w = edit->parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const CDoubleSpinBox*>(w)) return true;
        if (w->isWindow()) break;
    }
    return false;
}

// The result of checking one field. An empty bound means there is none to name, and
// InvalidValueText then leaves out its line.
struct StField {
    QString text;
    std::string lower, upper;
    bool holds = true;
};

// Visibility is judged relative to root, so the check also works while the dialog itself is not
// shown. A field on a hidden page is skipped.
bool Checked(const QWidget& root, const QWidget* w) { return w->isEnabled() && w->isVisibleTo(&root); }

StField Check(const QWidget* w) {
    StField f;
    // Tested before QSpinBox, which it derives from; the general branch would accept a number off
    // the step.
    if (const auto* typed = qobject_cast<const CTypedSpinBox*>(w)) {
        f.text = typed->text();
        f.holds = typed->HoldsValue();
        f.lower = std::to_string(typed->minimum());
        f.upper = std::to_string(typed->maximum());
    } else if (const auto* spin = qobject_cast<const QSpinBox*>(w)) {
        f.text = spin->text();
        QString input = f.text;
        int pos = 0;
        // The cast is needed for access: validate is protected in QSpinBox but public in
        // QAbstractSpinBox.
        f.holds = static_cast<const QAbstractSpinBox*>(spin)->validate(input, pos) == QValidator::Acceptable;
        f.lower = std::to_string(spin->minimum());
        f.upper = std::to_string(spin->maximum());
    } else if (const auto* real = qobject_cast<const CDoubleSpinBox*>(w)) {
        f.text = real->text();
        f.holds = real->HoldsValue();
        if (Named(real->minValue())) f.lower = BoundText(real->minValue());
        if (Named(real->maxValue())) f.upper = BoundText(real->maxValue());
    } else if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
        const QValidator* check = edit->validator();
        f.text = edit->text();
        QString input = f.text;
        int pos = 0;
        f.holds = check == nullptr || check->validate(input, pos) == QValidator::Acceptable;
        if (const auto* ints = qobject_cast<const QIntValidator*>(check)) {
            f.lower = std::to_string(ints->bottom());
            f.upper = std::to_string(ints->top());
        } else if (const auto* reals = qobject_cast<const QDoubleValidator*>(check)) {
            if (Named(reals->bottom())) f.lower = BoundText(reals->bottom());
            // A check whose numbers must be greater than its bottom (a spacing).
            if (!f.lower.empty() && reals->property("lowerExcluded").toBool()) f.lower += " (not included)";
            if (Named(reals->top())) f.upper = BoundText(reals->top());
        }
    }
    return f;
}

bool IsField(const QWidget* w) {
    if (qobject_cast<const QSpinBox*>(w) || qobject_cast<const CDoubleSpinBox*>(w)) return true;
    const auto* edit = qobject_cast<const QLineEdit*>(w);
    // A line edit without a validator accepts any text, so there is nothing to check.
    return edit && edit->validator() && !InsideSpinBox(edit);
}

}  // namespace

QString InvalidValueText(const QString& caption, const QString& text, const QString& lower, const QString& upper) {
    // Both texts go in with one arg call, so a "%1" or "%2" typed by the user is not taken for a
    // placeholder.
    QString message = QStringLiteral("Parameter \"%1\" has invalid value %2.").arg(caption, text);
    if (!lower.isEmpty()) message += QStringLiteral("\nLower boundary is %1.").arg(lower);
    if (!upper.isEmpty()) message += QStringLiteral("\nUpper boundary is %1.").arg(upper);
    return message;
}

// Returns the message for the first field that fails, or a null string if all hold. The field
// pointer is optional and is written only on a refusal, so the caller sets it beforehand.
QString TypedFieldRefusal(const QWidget& root, QWidget** field) {
    for (QWidget* w : root.findChildren<QWidget*>()) {
        if (!IsField(w) || !Checked(root, w)) continue;
        const StField f = Check(w);
        if (f.holds) continue;
        if (field) *field = w;
        QString message = InvalidValueText(Caption(root, w), f.text, QString::fromStdString(f.lower),
                                           QString::fromStdString(f.upper));
        // Without this line a number within the bounds but off the step would be refused with no
        // visible reason: 7 in 0..100 with step 5.
        if (const auto* spin = qobject_cast<const QSpinBox*>(w); spin && spin->singleStep() > 1)
            message += QStringLiteral("\nStep size is %1.").arg(spin->singleStep());
        return message;
    }
    return QString();
}

void ShowRefusal(QDialog& dialog, const QString& message, QWidget* field) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Invalid Input"), message, QMessageBox::NoButton, &dialog);
    box.setDefaultButton(box.addButton(QStringLiteral("&Ok"), QMessageBox::AcceptRole));
    CDialogHook::Exec(box);
    // Set after Exec returns, so that the user can correct the refused entry directly.
    if (field) field->setFocus();
}

// Returns true if the dialog may close. On false the user has already been told, so the caller
// only has to keep the dialog open.
bool AcceptTypedFields(QDialog& dialog) {
    QWidget* field = nullptr;
    const QString message = TypedFieldRefusal(dialog, &field);
    if (message.isEmpty()) return true;
    ShowRefusal(dialog, message, field);
    return false;
}

} // namespace TELV
