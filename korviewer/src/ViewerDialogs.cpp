/*
 * Builds the message boxes on the stack and runs each through CDialogHook::Exec instead of calling
 * its own exec(), so a handler set on the hook decides the outcome without a user.
 */
#include "korviewer/ViewerDialogs.h"

#include <QMessageBox>
#include <QPushButton>

#include "korgui/CDialogHook.h"

namespace TELV::Viewer {

int RunModal(QDialog& dialog) { return CDialogHook::Exec(dialog); }

void ShowFatalBox(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("FATAL ERROR"), text, QMessageBox::Ok, nullptr);
    RunModal(box);
}

void ShowFatalErrorBox() { ShowFatalBox(QStringLiteral("Program error - Execution stopped, see error log for details!")); }

int ShowCriticalPluginErrorBox(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("FATAL ERROR"), text, QMessageBox::NoButton, nullptr);
    QPushButton* continueButton = box.addButton(QStringLiteral("&Continue"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("&Exit"), QMessageBox::DestructiveRole);
    box.setDefaultButton(continueButton);
    RunModal(box);
    // The clicked button is compared because exec() returns an opaque value for a box with custom
    // buttons.
    return box.clickedButton() == continueButton ? 0 : 1;
}

}  // namespace TELV::Viewer
