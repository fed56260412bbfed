#pragma once

#include <memory>

#include <QtWidgets/QLineEdit>

class QDoubleValidator;

namespace TELV {

// A right-aligned line edit holding one floating-point value, always shown in
// fixed-point notation with a given number of decimals. Typing is free;
// Return converts the text and keeps it when it is a number, and otherwise
// restores the previous value's text.
class CDoubleLineEdit : public QLineEdit {
    Q_OBJECT
public:
    // Value 0 with 2 decimals.
    explicit CDoubleLineEdit(QWidget* parent = nullptr, const char* name = nullptr);
    CDoubleLineEdit(double value, int precision, QWidget* parent = nullptr, const char* name = nullptr);
    ~CDoubleLineEdit() override;

    // With ok null only the text of the current value is rewritten; otherwise
    // the text is committed (ok tells whether it was a number) and the text
    // as it was before is sent through textChanged.
    void SetText(bool* ok);
    int Precision() const { return m_nPrecision; }
    double StoredValue() const { return m_dValue; }

public Q_SLOTS:
    // Commits the text and returns the value as shown; also writes it to the
    // standard output.
    double Value();
    void SetValue(double value);
    void SetToDouble();

protected Q_SLOTS:
    bool ValidateInput();

protected:
    QString ValueToText(double v) const;
    double TextToValue(bool* ok) const;

private:
    void init(double v);

    double m_dValue = 0.0;
    int m_nPrecision = 2;
    QString m_sFormatted;
    std::unique_ptr<QDoubleValidator> m_pValidator;
};

} // namespace TELV
