#include "korgui/CDialogHook.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMessageBox>

namespace TELV {

namespace {
CDialogHook::Handler& CurrentHandler() {
    static CDialogHook::Handler handler;
    return handler;
}

QString WithoutAccelerator(QString text) {
    // "&&" is a literal ampersand, a single '&' marks the accelerator.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}
} // namespace

int CDialogHook::Exec(QDialog& dlg) {
    // A copy: the handler may answer with a dialog of its own or replace
    // itself while it runs.
    Handler handler = CurrentHandler();
    if (!handler) return dlg.exec();
    // As exec() does: a dialog shown again starts without the last answer, so
    // that an Ok that refuses (and leaves the dialog open) is no acceptance.
    dlg.setResult(0);
    const int result = handler(dlg);
    // A dialog that the handler left open is closed with the handler's answer,
    // as exec() would have left it.
    if (dlg.isVisible()) dlg.done(result);
    dlg.setResult(result);
    return result;
}

void CDialogHook::SetHandler(Handler handler) { CurrentHandler() = std::move(handler); }

void CDialogHook::ClearHandler() { CurrentHandler() = nullptr; }

QMessageBox::StandardButton CDialogHook::Message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                 const QString& text, QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    const int result = Exec(box);
    if (QAbstractButton* clicked = box.clickedButton()) return box.standardButton(clicked);
    // A handler may answer with a button value instead of pressing a button.
    const auto answer = static_cast<QMessageBox::StandardButton>(result);
    if (answer != QMessageBox::NoButton && box.button(answer)) return answer;
    return QMessageBox::NoButton;
}

bool CDialogHook::PressButton(QDialog& dlg, const QString& buttonText) {
    const QString wanted = WithoutAccelerator(buttonText);
    const auto buttons = dlg.findChildren<QAbstractButton*>();
    for (QAbstractButton* button : buttons) {
        if (WithoutAccelerator(button->text()) != wanted) continue;
        if (!button->isEnabled()) return false;
        button->click();
        return true;
    }
    return false;
}

} // namespace TELV
