#pragma once

// Numeric fields that keep what was typed, and the check a dialog runs on Ok.
//
// A field built from these never takes a keystroke away nor rewrites its
// text: a text its check does not accept (a point in an integer, a minus
// sign below a lower bound of 0, digits past the upper bound, letters) is
// "intermediate" and stays as typed. The dialog's Ok then asks
// AcceptTypedFields, which refuses the first such text with the field's range
// in the message, and the dialog stays open with the text kept; nothing runs
// with another number than the one shown.

#include <QtCore/QString>
#include <QtGui/QValidator>
#include <QtWidgets/QSpinBox>

class QDialog;
class QWidget;

namespace TELV {

// A check (a validator, or a spin box's own) that never rejects a keystroke
// and never fixes a text up.
template <class V>
class TKeepTyped : public V {
public:
    using V::V;
    QValidator::State validate(QString& input, int& pos) const override {
        const QValidator::State state = V::validate(input, pos);
        return state == QValidator::Invalid ? QValidator::Intermediate : state;
    }
    void fixup(QString&) const override {}
};

// An integer spin box that keeps what was typed. A text it cannot take stays
// in the field when the field loses the focus, the window loses the
// activation or Enter is pressed (a plain spin box would go back to its last
// value there); value() is then the last value the text held.
class CTypedSpinBox : public TKeepTyped<QSpinBox> {
    Q_OBJECT
public:
    explicit CTypedSpinBox(QWidget* parent = nullptr);

    // The text is a number of the range on the grid of the steps from the minimum.
    bool HoldsValue() const;

protected:
    bool Typing() const;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// The refusal of the first field below root (in the order of creation) that
// is shown and enabled and whose text it cannot hold:
//   Parameter "<caption>" has invalid value <text>.
//   Lower boundary is <min>.         ("<min> (not included)" for a floating-point
//   Upper boundary is <max>.          check whose property "lowerExcluded" is set)
// The caption is that of the label whose buddy the field is, else the
// field's "caption" property, else its object name. Fields: every QSpinBox
// (a typed one by HoldsValue, another by its own check), every line edit with
// a validator (those inside a spin box are checked as the spin box), and the
// workbench's floating-point spin box. Empty when every field holds its text.
QString TypedFieldRefusal(const QWidget& root, QWidget** field = nullptr);

// The refusal's text for a field of that caption, as typed, with the bounds
// it allows (an empty bound is left out).
QString InvalidValueText(const QString& caption, const QString& text, const QString& lower, const QString& upper);

// Shows a refusal in an "Invalid Input" message box (through the dialog hook)
// and gives the refused field the focus.
void ShowRefusal(QDialog& dialog, const QString& message, QWidget* field);

// What Ok runs before it accepts: true when every field holds its text;
// otherwise the refusal is shown in an "Invalid Input" message box (through
// the dialog hook), the refused field gets the focus, and false.
bool AcceptTypedFields(QDialog& dialog);

} // namespace TELV
