// The main program's message boxes. Every box runs modally through the
// workbench's dialog hook, so that tests can answer it.
#pragma once

#include <functional>

#include <QString>

class QDialog;

namespace TELV::Viewer {

// Critical box "FATAL ERROR" with the text and one OK button, no parent.
void ShowFatalBox(const QString& text);
// "Program error - Execution stopped, see error log for details!"
void ShowFatalErrorBox();
// Critical box "FATAL ERROR", no parent, with "&Continue" (0, the default)
// and "&Exit" (1); Escape selects no button. Answers 0 for Continue and 1
// for anything else.
int ShowCriticalPluginErrorBox(const QString& text);

// Runs a modal dialog through the hook; answers exec()'s result.
int RunModal(QDialog& dialog);

}  // namespace TELV::Viewer
