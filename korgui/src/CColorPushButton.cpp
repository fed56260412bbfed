/*
 * A push button that shows a colour and lets the user choose another. A click opens the colour
 * dialog, and an accepted colour goes through setColor, which stores it, adapts the palette and
 * text and asks for a repaint. Painting then draws the bevel, the colour with its name and the
 * focus frame.
 */
#include "korgui/CColorPushButton.h"

#include <QtGui/QPainter>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionButton>

#include "korgui/CDialogHook.h"

namespace TELV {

CColorPushButton::CColorPushButton(const QColor& color, QWidget* parent, const char* name) : QPushButton(parent) {
    if (name) setObjectName(QString::fromLatin1(name));
    setColor(color);
    connect(this, &QPushButton::clicked, this, &CColorPushButton::SlotOpenColorChooser);
}

void CColorPushButton::setColor(QColor color) {
    m_color = color;
    QPalette pal = palette();
    pal.setColor(QPalette::Button, color);
    // value() is the largest of red, green and blue. (100, 20, 20) gives 100 and white text, while
    // pure blue gives 255 and black text.
    pal.setColor(QPalette::ButtonText, color.value() < 130 ? Qt::white : Qt::black);
    setPalette(pal);
    setText(color.name());
    update();
}

void CColorPushButton::SlotOpenColorChooser() {
    QColorDialog dialog(Qt::white, this);
    dialog.setObjectName(QStringLiteral("Choose color"));
    dialog.setWindowTitle(QStringLiteral("Choose color"));
    dialog.setOption(QColorDialog::DontUseNativeDialog, true);
    // Cancelling leaves the colour as it is.
    if (CDialogHook::Exec(dialog) != QDialog::Accepted) return;
    const QColor chosen = dialog.selectedColor();
    if (chosen.isValid()) setColor(chosen);
}

void CColorPushButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawButton(&painter);
}

void CColorPushButton::drawButton(QPainter* painter) {
    QStyleOptionButton option;
    initStyleOption(&option);
    option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, painter, this);
    // The label fills the whole button, so it must come before the focus frame, which it would
    // otherwise cover.
    drawButtonLabel(painter);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, this);
    }
}

void CColorPushButton::drawButtonLabel(QPainter* painter) {
    const QPalette::ColorGroup group =
        !isEnabled() ? QPalette::Disabled : (hasFocus() ? QPalette::Active : QPalette::Inactive);
    painter->setPen(palette().color(group, QPalette::ButtonText));
    painter->setBrush(m_color);
    // A one-pixel outline reaches one pixel beyond the given width and height, hence the - 1.
    painter->drawRect(0, 0, width() - 1, height() - 1);
    painter->drawText(rect(), Qt::AlignHCenter | Qt::AlignVCenter, m_color.name());
}

} // namespace TELV
