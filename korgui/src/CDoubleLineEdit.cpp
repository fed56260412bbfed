/*
 * Keeps a double beside the text of a line edit and brings the two into step on commit. Return and
 * Value() both go through ValidateInput to SetText, which parses the text, stores the number if
 * there is one and rewrites the text from the stored number. Between commits the text may differ
 * from m_dValue.
 */
#include "korgui/CDoubleLineEdit.h"

#include <iostream>

#include <QtGui/QDoubleValidator>

namespace TELV {

CDoubleLineEdit::CDoubleLineEdit(QWidget* parent, const char* name)
    : QLineEdit(parent), m_pValidator(std::make_unique<QDoubleValidator>()) {
    if (name) setObjectName(QString::fromLatin1(name));
    setAlignment(Qt::AlignRight);
    connect(this, &QLineEdit::returnPressed, this, &CDoubleLineEdit::ValidateInput);
    init(0.0);
}

CDoubleLineEdit::CDoubleLineEdit(double value, int precision, QWidget* parent, const char* name)
    : QLineEdit(parent), m_nPrecision(precision), m_pValidator(std::make_unique<QDoubleValidator>()) {
    if (name) setObjectName(QString::fromLatin1(name));
    setAlignment(Qt::AlignRight);
    connect(this, &QLineEdit::returnPressed, this, &CDoubleLineEdit::ValidateInput);
    init(value);
}

CDoubleLineEdit::~CDoubleLineEdit() = default;

QString CDoubleLineEdit::ValueToText(double v) const { return QString::number(v, 'f', m_nPrecision); }

double CDoubleLineEdit::TextToValue(bool* ok) const {
    bool converted = false;
    const double v = text().toDouble(&converted);
    if (ok) *ok = converted;
    return converted ? v : m_dValue;
}

void CDoubleLineEdit::init(double v) {
    m_dValue = v;
    m_sFormatted = ValueToText(v);
    setText(m_sFormatted);
}

void CDoubleLineEdit::SetValue(double value) { init(value); }

void CDoubleLineEdit::SetToDouble() { init(14.44); }

void CDoubleLineEdit::SetText(bool* ok) {
    const QString before = text();
    if (!ok) {
        setText(ValueToText(m_dValue));
        return;
    }
    // With 2 decimals, "3.14159" stores 3.14159 and shows "3.14"; "abc" leaves m_dValue alone and
    // its text comes back.
    const double v = before.toDouble(ok);
    if (*ok) m_dValue = v;
    // setText sends textChanged itself when the text changes, so the signal with the typed text
    // comes after that one.
    setText(ValueToText(m_dValue));
    emit textChanged(before);
}

bool CDoubleLineEdit::ValidateInput() {
    bool ok = false;
    SetText(&ok);
    return ok;
}

double CDoubleLineEdit::Value() {
    // Stays the answer when the text is refused; otherwise the rewritten text is read back, so
    // 3.14159 at 2 decimals returns 3.14.
    double result = m_dValue;
    if (ValidateInput()) {
        bool ok = false;
        const double shown = text().toDouble(&ok);
        if (ok) result = shown;
    }
    std::cout << result << std::endl;
    return result;
}

} // namespace TELV
