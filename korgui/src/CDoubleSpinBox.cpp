/*
 * Builds a spin box for doubles from a line edit, two step buttons and a range control that holds
 * the number. Typing only sets m_bEdited; leaving the field, Return, a step or a read of value()
 * commits the text if HoldsValue accepts it. A committed number passes through setValue into the
 * range control, and updateDisplay then rewrites the text and the button states. The validator
 * asks the box for its prefix, suffix and limits at each check. The wheel remainder is shared by
 * all boxes, so it is tied to the box that last used it.
 */
#include "korgui/CDoubleSpinBox.h"

#include <cfloat>
#include <cmath>

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtGui/QKeyEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionSpinBox>
#include <QtWidgets/QToolButton>

namespace TELV {

// ---------------------------------------------------------------------------
// CSpinButtonFrame

CSpinButtonFrame::CSpinButtonFrame(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto makeButton = [this](Qt::ArrowType arrow, const char* name) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setArrowType(arrow);
        // While held down the button keeps sending clicked, and so keeps stepping.
        button->setAutoRepeat(true);
        // Without focus of its own, a clicked button leaves the cursor in the edit and causes no
        // FocusOut, which would commit the text.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(false);
        return button;
    };
    m_pUp = makeButton(Qt::UpArrow, "UpButton");
    m_pDown = makeButton(Qt::DownArrow, "DownButton");
    connect(m_pUp, &QToolButton::clicked, this, &CSpinButtonFrame::stepUpPressed);
    connect(m_pDown, &QToolButton::clicked, this, &CSpinButtonFrame::stepDownPressed);
}

void CSpinButtonFrame::setEditWidget(QWidget* edit) {
    m_pEdit = edit;
    // setParent hides the widget it moves, so an edit that already belongs here is left alone.
    if (m_pEdit && m_pEdit->parentWidget() != this) m_pEdit->setParent(this);
    arrange();
}

void CSpinButtonFrame::setUpEnabled(bool enable) { m_pUp->setEnabled(enable); }
void CSpinButtonFrame::setDownEnabled(bool enable) { m_pDown->setEnabled(enable); }
bool CSpinButtonFrame::isUpEnabled() const { return m_pUp->isEnabled(); }
bool CSpinButtonFrame::isDownEnabled() const { return m_pDown->isEnabled(); }

void CSpinButtonFrame::setButtonSymbols(int symbols) {
    m_nSymbols = symbols;
    if (symbols == 1) {
        // A tool button draws its arrow in place of the text, so the arrow has to go for "+" and
        // "-" to show.
        m_pUp->setArrowType(Qt::NoArrow);
        m_pDown->setArrowType(Qt::NoArrow);
        m_pUp->setText(QStringLiteral("+"));
        m_pDown->setText(QStringLiteral("-"));
    } else {
        m_pUp->setText(QString());
        m_pDown->setText(QString());
        m_pUp->setArrowType(Qt::UpArrow);
        m_pDown->setArrowType(Qt::DownArrow);
    }
}

int CSpinButtonFrame::buttonWidth() const { return qMax(14, style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this)); }

QRect CSpinButtonFrame::upRect() const { return m_pUp->geometry(); }
QRect CSpinButtonFrame::downRect() const { return m_pDown->geometry(); }

void CSpinButtonFrame::arrange() {
    const QRect inner = contentsRect();
    const int bw = buttonWidth();
    const int upHeight = inner.height() / 2;
    // QRect::right() is the last column inside, hence the + 1: with columns 0 to 99 and bw 16 the
    // buttons start at 84 and the edit takes 0 to 83. An odd height gives its spare pixel to the
    // lower button, 21 making 10 and 11.
    m_pUp->setGeometry(inner.right() - bw + 1, inner.top(), bw, upHeight);
    m_pDown->setGeometry(inner.right() - bw + 1, inner.top() + upHeight, bw, inner.height() - upHeight);
    if (m_pEdit) m_pEdit->setGeometry(inner.left(), inner.top(), qMax(0, inner.width() - bw), inner.height());
    // Plus and minus fit their half-height buttons.
    QFont symbolFont = font();
    // The floor of 7 also keeps the size above zero, as QFont requires, while the frame has no
    // height yet.
    symbolFont.setPixelSize(qMax(7, upHeight - 1));
    m_pUp->setFont(symbolFont);
    m_pDown->setFont(symbolFont);
}

void CSpinButtonFrame::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    arrange();
}

// ---------------------------------------------------------------------------
// CDoubleSpinBoxValidator

CDoubleSpinBoxValidator::CDoubleSpinBoxValidator(CDoubleSpinBox* spinBox, const char* name)
    : QDoubleValidator(spinBox), m_pSpinBox(spinBox) {
    if (name) setObjectName(QString::fromLatin1(name));
    setLocale(QLocale::c());
}

QValidator::State CDoubleSpinBoxValidator::ValidateNumber(const QString& input, double bottom, double top,
                                                          int decimals) {
    static const QRegularExpression empty(QStringLiteral("^ *-? *$"));
    // Blank text or a lone minus is the start of a number rather than an error.
    if (empty.match(input).hasMatch()) return Intermediate;
    bool ok = true;
    double entered = input.toDouble(&ok);
    const int exponents = int(input.count(QLatin1Char('e'), Qt::CaseInsensitive));
    if (!ok) {
        // An exponent still being typed: "1e", "2.5E-".
        static const QRegularExpression exponent(QStringLiteral("[Ee][+-]?\\d*$"));
        const QRegularExpressionMatch m = exponent.match(input);
        // For "2.5E-" the match starts at 3, so "2.5" is converted and goes on to the range test.
        // "e5" matches at 0 and is Intermediate; "1e5e" has two exponents and is Invalid.
        const int at = m.hasMatch() ? int(m.capturedStart()) : -1;
        if (at > 0 && exponents == 1) {
            entered = input.left(at).toDouble(&ok);
            if (!ok) return Invalid;
        } else if (at == 0) {
            return Intermediate;
        } else {
            return Invalid;
        }
    }
    int dot = int(input.indexOf(QLatin1Char('.')));
    // Decimals are counted only without an exponent, since the digits of "1.25e2" (125) say
    // nothing about its fraction. With decimals 2, "1.234" gives dot 2 and end 5, three digits,
    // hence Intermediate.
    if (dot >= 0 && exponents == 0) {
        int end = ++dot;
        while (end < input.size() && input[end].isDigit()) ++end;
        if (end - dot > decimals) return Intermediate;
    }
    // Out of range is not final while typing: in a range of 10 to 50, "3" may still become "35".
    if (entered < bottom || entered > top) return Intermediate;
    return Acceptable;
}

// QLineEdit calls this for a text that is not Acceptable on Return or loss of focus; the empty
// body leaves that text for interpretText to judge.
void CDoubleSpinBoxValidator::fixup(QString&) const {}

QValidator::State CDoubleSpinBoxValidator::validate(QString& text, int& pos) const {
    const QString prefix = m_pSpinBox->prefix();
    const QString suffix = m_pSpinBox->suffix();
    const QString strippedSuffix = suffix.trimmed();
    int overhead = int(prefix.length() + suffix.length());
    const double bottom = m_pSpinBox->minValue();
    const double top = m_pSpinBox->maxValue();
    // Copied from the box at each check, so a later change of range needs no call to the
    // validator. The cast is needed because validate() is const and setRange is not.
    const_cast<CDoubleSpinBoxValidator*>(this)->setRange(bottom, top, 0);
    if (overhead == 0) {
        State state = ValidateNumber(text, bottom, top, decimals());
        const QString typed = text.trimmed();
        const QString special = m_pSpinBox->specialValueText().trimmed();
        if (state != Acceptable && !special.isEmpty() && typed == special) state = Acceptable;
        // No keystroke is taken away: see below.
        return state == Invalid ? Intermediate : state;
    }

    bool matches = false;
    // The length test keeps prefix and suffix from claiming the same characters. If the suffix is
    // " mm" and its blank was deleted, "12mm" still matches by "mm"; overhead drops from 3 to 2
    // and the core is "12".
    if (text.length() >= overhead && text.startsWith(prefix)) {
        if (text.endsWith(suffix)) {
            matches = true;
        } else if (text.endsWith(strippedSuffix)) {
            matches = true;
            overhead = int(prefix.length() + strippedSuffix.length());
        }
    }
    if (matches) {
        QString core = text.mid(prefix.length(), text.length() - overhead);
        int corePos = pos - int(prefix.length());
        const State state = ValidateNumber(core, bottom, top, decimals());
        pos = corePos + int(prefix.length());
        text = prefix + core + text.mid(prefix.length() + core.length());
        return state == Invalid ? Intermediate : state;
    }
    State state = ValidateNumber(text, bottom, top, decimals());
    if (state == Invalid) {
        const QString typed = text.trimmed();
        const QString special = m_pSpinBox->specialValueText().trimmed();
        // With the special text "Auto", "Au" is Intermediate and "Auto" Acceptable.
        if (special.startsWith(typed)) state = typed.length() == special.length() ? Acceptable : Intermediate;
    }
    // No keystroke is taken away: a text that is no number of the range stays
    // as typed, and the dialog's Ok refuses it.
    return state == Invalid ? Intermediate : state;
}

// ---------------------------------------------------------------------------
// CDoubleSpinBox

namespace {
// One wheel accumulator for the whole process: all spin boxes live in the
// GUI thread.
struct StWheelState {
    float offset = 0.0f;
    // Becomes null when the box is destroyed, so a new box at the same address is not mistaken for
    // the old owner.
    QPointer<CDoubleSpinBox> owner;
};
StWheelState& WheelState() {
    static StWheelState state;
    return state;
}
} // namespace

CDoubleSpinBox::CDoubleSpinBox(QWidget* parent, const char* name) : QWidget(parent), CRangeControl() { Build(name); }

CDoubleSpinBox::CDoubleSpinBox(double minValue, double maxValue, double step, QWidget* parent, const char* name)
    : QWidget(parent), CRangeControl(minValue, maxValue, step, step, minValue) {
    Build(name);
}

CDoubleSpinBox::~CDoubleSpinBox() = default;

void CDoubleSpinBox::Build(const char* name) {
    if (name) setObjectName(QString::fromLatin1(name));
    m_pSpinWidget = new CSpinButtonFrame(this);
    m_pSpinWidget->setObjectName(QStringLiteral("SpinWidget"));
    connect(m_pSpinWidget, &CSpinButtonFrame::stepUpPressed, this, &CDoubleSpinBox::stepUp);
    connect(m_pSpinWidget, &CSpinButtonFrame::stepDownPressed, this, &CDoubleSpinBox::stepDown);
    m_pValidator = new CDoubleSpinBoxValidator(this, "DoubleValidator");
    m_pLineEdit = new QLineEdit(this);
    m_pLineEdit->setObjectName(QStringLiteral("LineEdit_DoubleSpinbox"));
    m_pSpinWidget->setEditWidget(m_pLineEdit);
    m_pLineEdit->setValidator(m_pValidator);
    // Keys, loss of focus and hiding reach the edit and not this widget, so the box has to watch
    // them from a filter. The focus proxy below passes focus given to the box on to the edit.
    m_pLineEdit->installEventFilter(this);
    m_pLineEdit->setFrame(false);
    setFocusProxy(m_pLineEdit);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    // Needs the frame, the validator and the edit in place, since it writes to the edit and sets
    // the buttons.
    updateDisplay();
    connect(m_pLineEdit, &QLineEdit::textChanged, this, &CDoubleSpinBox::textChanged);
}

double CDoubleSpinBox::value() const {
    // A pending text the box can take is taken; one it cannot hold stays
    // pending (and shown), and the value is the last one it held.
    if (m_bEdited && HoldsValue()) {
        // Cleared first because interpretText leads back here through setValue, updateDisplay and
        // currentValueText; the inner call then finds nothing pending and returns the new number.
        m_bEdited = false;
        const_cast<CDoubleSpinBox*>(this)->interpretText();
    }
    return CRangeControl::value();
}

QString CDoubleSpinBox::text() const { return m_pLineEdit->text(); }

QString CDoubleSpinBox::prefix() const { return m_sPrefix.isEmpty() ? QString() : m_sPrefix; }
QString CDoubleSpinBox::suffix() const { return m_sSuffix.isEmpty() ? QString() : m_sSuffix; }
QString CDoubleSpinBox::specialValueText() const { return m_sSpecial.isEmpty() ? QString() : m_sSpecial; }

QString CDoubleSpinBox::cleanText() const {
    QString s = text().trimmed();
    // Affixes are compared without their outer blanks: with prefix "~" and suffix " mm", both
    // "~12.5 mm" and "~ 12.5mm" give "12.5".
    const QString p = prefix().trimmed();
    if (!p.isEmpty() && s.startsWith(p)) s.remove(0, p.length());
    const QString x = suffix().trimmed();
    if (!x.isEmpty() && s.endsWith(x)) s.chop(x.length());
    return s.trimmed();
}

void CDoubleSpinBox::setSpecialValueText(const QString& text) {
    m_sSpecial = text;
    updateDisplay();
}

void CDoubleSpinBox::setPrefix(const QString& text) {
    m_sPrefix = text;
    updateDisplay();
}

void CDoubleSpinBox::setSuffix(const QString& text) {
    m_sSuffix = text;
    updateDisplay();
}

void CDoubleSpinBox::setWrapping(bool on) {
    m_bWrapping = on;
    updateDisplay();
}

CDoubleSpinBox::ButtonSymbols CDoubleSpinBox::buttonSymbols() const {
    return m_pSpinWidget->buttonSymbols() == 1 ? PlusMinus : UpDownArrows;
}

void CDoubleSpinBox::setButtonSymbols(ButtonSymbols symbols) {
    if (symbols == buttonSymbols() || (symbols != UpDownArrows && symbols != PlusMinus)) return;
    m_pSpinWidget->setButtonSymbols(symbols);
}

const QValidator* CDoubleSpinBox::validator() const { return m_pLineEdit ? m_pLineEdit->validator() : nullptr; }

void CDoubleSpinBox::setValidator(const QValidator* v) {
    if (m_pLineEdit) m_pLineEdit->setValidator(v);
}

QRect CDoubleSpinBox::upRect() const { return m_pSpinWidget->upRect(); }
QRect CDoubleSpinBox::downRect() const { return m_pSpinWidget->downRect(); }

// Six significant digits: 0.25 shows as "0.25", 1234567 as "1.23457e+06", which reads back as
// 1234570.
QString CDoubleSpinBox::mapValueToText(double v) const { return QString::number(v, 'g', 6); }

double CDoubleSpinBox::mapTextToValue(bool* ok) const {
    bool converted = false;
    double v = text().toDouble(&converted);
    // Second try without the affixes, for a text such as "12 mm". If this fails too, v is 0, so
    // callers have to look at ok before using it.
    if (!converted && (!prefix().isEmpty() || !suffix().isEmpty())) v = cleanText().toDouble(&converted);
    if (ok) *ok = converted;
    return v;
}

QString CDoubleSpinBox::currentValueText() const {
    const double v = value();  // commits a pending edit
    // The special text replaces number, prefix and suffix together, but only at exactly the
    // minimum; interpretText maps it back to minValue().
    if (v == minValue() && !specialValueText().isEmpty()) return specialValueText();
    return prefix() + mapValueToText(v) + suffix();
}

void CDoubleSpinBox::interpretText() {
    // A text the box cannot take is kept as typed (the value stays the last
    // one it held); only a number of the range is taken and shown anew.
    if (!HoldsValue()) return;
    bool ok = false;
    double newValue = 0.0;
    if (!specialValueText().isEmpty() && text().trimmed() == specialValueText().trimmed()) {
        newValue = minValue();
        ok = true;
    } else {
        newValue = mapTextToValue(&ok);
    }
    if (ok) setValue(newValue);
    updateDisplay();
}

bool CDoubleSpinBox::HoldsValue() const {
    if (!specialValueText().isEmpty() && text().trimmed() == specialValueText().trimmed()) return true;
    bool ok = false;
    const double v = mapTextToValue(&ok);
    // "nan" converts as a number but fails both comparisons, so it is refused like a number out of
    // range.
    return ok && v >= minValue() && v <= maxValue();
}

// Overwrites whatever the edit holds. Callers that have to keep a pending text, such as
// interpretText and rangeChange, test for it before coming here.
void CDoubleSpinBox::updateDisplay() {
    m_pLineEdit->setUpdatesEnabled(false);
    m_pLineEdit->setText(currentValueText());
    if (m_bSelReq && isVisible() && (hasFocus() || m_pLineEdit->hasFocus())) {
        selectAll();
    } else if (!suffix().isEmpty() && m_pLineEdit->text().endsWith(suffix())) {
        // Puts the cursor behind the number, ready for more digits: "12 mm" with suffix " mm"
        // gives 5 - 3 = 2.
        m_pLineEdit->setCursorPosition(int(m_pLineEdit->text().length() - suffix().length()));
    }
    m_pLineEdit->setUpdatesEnabled(true);
    m_pLineEdit->update();
    // The setText above ran the textChanged slot, which marks the box as edited. The text now
    // comes from the box itself, so the flag has to be cleared after the write and not before it.
    m_bEdited = false;
    const bool enabled = isEnabled();
    const double v = CRangeControl::value();
    // At an end of the range the button that leads further out is off, unless wrapping gives it
    // somewhere to go.
    m_pSpinWidget->setUpEnabled(enabled && (wrapping() || v < maxValue()));
    m_pSpinWidget->setDownEnabled(enabled && (wrapping() || v > minValue()));
    m_pLineEdit->setEnabled(enabled);
    update();
}

void CDoubleSpinBox::setValue(double v) {
    m_bEdited = false;  // a pending edit is discarded
    // Steps leave rounding dust: 0.3 less three times 0.1 is about -2.8e-17, which would be shown
    // in that form instead of 0.
    if (std::fabs(v) <= DBL_EPSILON) v = 0.0;
    CRangeControl::setValue(v);
    // Runs even if the number is unchanged, so a typed "5.00" becomes "5".
    updateDisplay();
}

void CDoubleSpinBox::stepUp() {
    // The step starts from the typed number: with value 3, "7" typed and step 1, the result is 8.
    if (m_bEdited) interpretText();
    // In a range of 0 to 10 with step 3, going up from 9 would reach 12, so the value becomes 0;
    // the remainder of 2 is not carried over.
    if (wrapping() && CRangeControl::value() + lineStep() > maxValue()) {
        setValue(minValue());
        return;
    }
    addLine();
    // addLine has already moved the range control; passing its result through setValue adds the
    // rounding to zero and the redraw.
    setValue(CRangeControl::value());
}

void CDoubleSpinBox::stepDown() {
    if (m_bEdited) interpretText();
    // The mirror case: from 1 with step 3 the result would be -2, below 0, so the value becomes
    // 10.
    if (wrapping() && CRangeControl::value() - lineStep() < minValue()) {
        setValue(maxValue());
        return;
    }
    subtractLine();
    setValue(CRangeControl::value());
}

void CDoubleSpinBox::setEnabled(bool enabled) {
    QWidget::setEnabled(enabled);
    updateDisplay();
}

void CDoubleSpinBox::selectAll() {
    const QString shown = currentValueText();
    if ((prefix().isEmpty() && suffix().isEmpty()) || shown == specialValueText()) {
        m_pLineEdit->selectAll();
    } else {
        // Only the number is selected, so typing replaces it and keeps the affixes: "~12 mm" with
        // prefix "~" and suffix " mm" selects 6 - 1 - 3 = 2 characters from position 1.
        m_pLineEdit->setSelection(int(prefix().length()),
                                  int(m_pLineEdit->text().length() - prefix().length() - suffix().length()));
    }
}

void CDoubleSpinBox::valueChange() {
    // Set for this one redraw only: a box with focus gets its new number selected, while redraws
    // for other reasons leave the selection alone.
    m_bSelReq = hasFocus();
    updateDisplay();
    m_bSelReq = false;
    // Sent after the redraw, number first and then text, so a slot that reads the box finds the
    // new state.
    emit valueChanged(value());
    emit valueChanged(currentValueText());
}

void CDoubleSpinBox::rangeChange() {
    // A new range leaves a pending text as typed; a value it clamps is shown.
    if (!m_bEdited) updateDisplay();
}

void CDoubleSpinBox::textChanged() { m_bEdited = true; }

bool CDoubleSpinBox::eventFilter(QObject* watched, QEvent* e) {
    if (watched != m_pLineEdit) return QWidget::eventFilter(watched, e);
    switch (e->type()) {
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(e);
            switch (k->key()) {
                case Qt::Key_Tab:
                case Qt::Key_Backtab:
                    // Ctrl+Tab is left to others, as it often switches pages; it commits nothing
                    // here.
                    if (k->modifiers() & Qt::ControlModifier) return false;
                    if (m_bEdited) interpretText();
                    // The box takes the key in place of the edit, so that focus moves on from the
                    // box as a whole; returning true keeps the edit from handling it a second
                    // time.
                    QApplication::sendEvent(this, e);
                    return true;
                case Qt::Key_Up:
                    stepUp();
                    return true;
                case Qt::Key_Down:
                    stepDown();
                    return true;
                case Qt::Key_Return:
                case Qt::Key_Enter:
                    interpretText();
                    // The edit still receives the key, by now with the committed text in place.
                    return false;
                default:
                    return false;
            }
        }
        case QEvent::FocusOut:
        // Hiding counts as leaving, so a dialog closed in the middle of an edit still commits a
        // text that holds a value.
        case QEvent::Hide:
            if (m_bEdited) interpretText();
            return false;
        default:
            return false;
    }
}

void CDoubleSpinBox::wheelEvent(QWheelEvent* e) {
    // Accepted even when no step follows, so that a scroll area around the box does not scroll as
    // well.
    e->accept();
    StWheelState& state = WheelState();
    if (state.owner != this) {
        state.owner = this;
        state.offset = 0.0f;
    }
    // Qt reports 120 per notch, positive away from the user, and the sign is turned: 240 gives
    // offset -2, hence n = -2, two calls of stepUp and an offset of 0 again.
    state.offset += float(-(e->angleDelta().y() / 120));
    if (std::fabs(state.offset) < 1.0f) return;
    const int n = int(state.offset);
    for (int i = 0; i < std::abs(n); ++i) {
        if (state.offset > 0) stepDown();
        else stepUp();
    }
    state.offset -= float(n);
}

void CDoubleSpinBox::leaveEvent(QEvent*) {}

// The frame fills the box; its own resizeEvent then places the edit and the buttons.
void CDoubleSpinBox::resizeEvent(QResizeEvent*) { m_pSpinWidget->setGeometry(0, 0, width(), height()); }

void CDoubleSpinBox::arrangeWidgets() { m_pSpinWidget->arrange(); }

void CDoubleSpinBox::changeEvent(QEvent* e) {
    // The button width comes from the style's scroll bar extent, so a new style needs a new
    // layout.
    if (e->type() == QEvent::StyleChange) arrangeWidgets();
    // Also arrives when a parent is enabled or disabled, which does not pass through setEnabled.
    if (e->type() == QEvent::EnabledChange && m_pLineEdit) updateDisplay();
    QWidget::changeEvent(e);
}

QSize CDoubleSpinBox::sizeHint() const {
    // Settles the style and font first, since the widths below are measured with them.
    ensurePolished();
    const QFontMetrics fm(font());
    const int h = m_pLineEdit->sizeHint().height();
    int w = 35;
    const int blank = fm.horizontalAdvance(QLatin1Char(' ')) * 2;
    // Both ends of the range are measured, as either may be the longer text: -1000 needs more room
    // than 5.
    for (const QString& s : {prefix() + mapValueToText(minValue()) + suffix(),
                             prefix() + mapValueToText(maxValue()) + suffix(), specialValueText()}) {
        if (s.isEmpty()) continue;
        w = qMax(w, fm.horizontalAdvance(s) + blank);
    }
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    QStyleOptionSpinBox opt;
    opt.initFrom(this);
    return style()->sizeFromContents(QStyle::CT_SpinBox, &opt,
                                     QSize(w + m_pSpinWidget->buttonWidth(), h + 2 * frame), this);
}

QSize CDoubleSpinBox::minimumSizeHint() const {
    return QSize(m_pLineEdit->minimumSizeHint().width() + m_pSpinWidget->buttonWidth(),
                 qMax(m_pLineEdit->minimumSizeHint().height(), m_pSpinWidget->minimumSizeHint().height()));
}

} // namespace TELV
