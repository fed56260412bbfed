#pragma once

#include <QtGui/QDoubleValidator>
#include <QtWidgets/QFrame>
#include <QtWidgets/QWidget>

#include "korgui/CRangeControl.h"

class QLineEdit;
class QToolButton;

namespace TELV {

class CDoubleSpinBox;

// The frame of a spin box: an edit widget on the left and an up and a down
// button on the right (arrows, or plus and minus).
class CSpinButtonFrame : public QFrame {
    Q_OBJECT
public:
    explicit CSpinButtonFrame(QWidget* parent = nullptr);

    void setEditWidget(QWidget* edit);
    QWidget* editWidget() const { return m_pEdit; }
    void setUpEnabled(bool enable);
    void setDownEnabled(bool enable);
    bool isUpEnabled() const;
    bool isDownEnabled() const;
    // 0: arrows, 1: plus and minus.
    int buttonSymbols() const { return m_nSymbols; }
    void setButtonSymbols(int symbols);
    QRect upRect() const;
    QRect downRect() const;
    QToolButton* upButton() const { return m_pUp; }
    QToolButton* downButton() const { return m_pDown; }
    int buttonWidth() const;
    void arrange();

Q_SIGNALS:
    void stepUpPressed();
    void stepDownPressed();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QWidget* m_pEdit = nullptr;
    QToolButton* m_pUp = nullptr;
    QToolButton* m_pDown = nullptr;
    int m_nSymbols = 0;
};

// Accepts the numbers of the spin box's range, with the spin box's prefix,
// suffix and special text taken into account; any other text is
// intermediate, never refused, so that the field keeps what was typed.
class CDoubleSpinBoxValidator : public QDoubleValidator {
    Q_OBJECT
public:
    CDoubleSpinBoxValidator(CDoubleSpinBox* spinBox, const char* name);
    State validate(QString& text, int& pos) const override;
    // Leaves the text alone: the spin box converts and rewrites it itself
    // (QDoubleValidator would round it to the validator's 0 decimals).
    void fixup(QString& text) const override;
    // The number check alone: empty or partial input is Intermediate, too
    // many decimals or a number outside [bottom, top] is Intermediate.
    static State ValidateNumber(const QString& text, double bottom, double top, int decimals);

private:
    CDoubleSpinBox* m_pSpinBox;
};

// A spin box for floating-point values over CRangeControl: a line edit with
// up and down buttons, optional prefix, suffix and special value text,
// wrapping, keyboard and wheel stepping. Reading value() commits a pending
// edit that is a number of the range (any other text stays as typed, and the
// value is the last one held); setValue discards it. Values within the machine epsilon of zero are
// stored as exactly 0.
class CDoubleSpinBox : public QWidget, public CRangeControl {
    Q_OBJECT
public:
    enum ButtonSymbols { UpDownArrows = 0, PlusMinus = 1 };

    explicit CDoubleSpinBox(QWidget* parent = nullptr, const char* name = nullptr);
    CDoubleSpinBox(double minValue, double maxValue, double step, QWidget* parent = nullptr,
                   const char* name = nullptr);
    ~CDoubleSpinBox() override;

    double value() const;
    double minValue() const { return CRangeControl::minValue(); }
    double maxValue() const { return CRangeControl::maxValue(); }
    double lineStep() const { return CRangeControl::lineStep(); }
    void setMinValue(double v) { CRangeControl::setMinValue(v); }
    void setMaxValue(double v) { CRangeControl::setMaxValue(v); }
    void setLineStep(double s) { setSteps(s, pageStep()); }

    QString text() const;
    // The text is the special text or a number of the range.
    bool HoldsValue() const;
    virtual QString prefix() const;
    virtual QString suffix() const;
    virtual QString cleanText() const;
    QString specialValueText() const;
    virtual void setSpecialValueText(const QString& text);
    bool wrapping() const { return m_bWrapping; }
    virtual void setWrapping(bool on);
    ButtonSymbols buttonSymbols() const;
    virtual void setButtonSymbols(ButtonSymbols symbols);
    const QValidator* validator() const;
    virtual void setValidator(const QValidator* validator);
    QRect upRect() const;
    QRect downRect() const;

    QLineEdit* lineEdit() const { return m_pLineEdit; }
    CSpinButtonFrame* spinWidget() const { return m_pSpinWidget; }

    bool eventFilter(QObject* watched, QEvent* e) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public Q_SLOTS:
    virtual void setValue(double dValue);
    virtual void setPrefix(const QString& text);
    virtual void setSuffix(const QString& text);
    virtual void stepUp();
    virtual void stepDown();
    virtual void setEnabled(bool enabled);
    virtual void selectAll();

Q_SIGNALS:
    void valueChanged(double dValue);
    void valueChanged(const QString& valueText);

protected:
    QString currentValueText() const;
    virtual double mapTextToValue(bool* ok) const;
    virtual QString mapValueToText(double v) const;
    virtual void updateDisplay();
    virtual void interpretText();

    void valueChange() override;
    void rangeChange() override;

    void wheelEvent(QWheelEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void arrangeWidgets();

protected Q_SLOTS:
    void textChanged();

private:
    void Build(const char* name);

    QString m_sPrefix;
    QString m_sSuffix;
    QString m_sSpecial;
    bool m_bWrapping = false;
    mutable bool m_bEdited = false;
    bool m_bSelReq = false;
    QLineEdit* m_pLineEdit = nullptr;
    CSpinButtonFrame* m_pSpinWidget = nullptr;
    CDoubleSpinBoxValidator* m_pValidator = nullptr;
};

} // namespace TELV
