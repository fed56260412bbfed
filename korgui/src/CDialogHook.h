#pragma once

#include <functional>

#include <QtWidgets/QMessageBox>

class QDialog;
class QString;

namespace TELV {

// Every modal dialog and message box of the workbench is run through Exec.
// Without a handler Exec runs the dialog's own event loop; with one (set by a
// test) the handler answers the dialog instead and its return value is what
// exec() would have returned.
class CDialogHook {
public:
    static int Exec(QDialog& dlg);

    using Handler = std::function<int(QDialog&)>;
    static void SetHandler(Handler handler);
    static void ClearHandler();

    // A message box with the given icon, title, text and buttons, run through
    // Exec; returns the button pressed (NoButton when none was).
    static QMessageBox::StandardButton Message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                               const QString& text, QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton);

    // Test helper: clicks the button of the dialog whose text is buttonText
    // (accelerator ampersands ignored). Returns false when there is none.
    static bool PressButton(QDialog& dlg, const QString& buttonText);
};

} // namespace TELV
