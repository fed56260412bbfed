#pragma once

class QWidget;

namespace TELV {

// The workbench's main window, known to every part of the program that opens
// a window of its own (dialogs take it as their parent). Null until the main
// program sets it, and again after the main window is gone.
class CMainWidget {
public:
    static void Set(QWidget* widget);
    static QWidget* Get();
};

} // namespace TELV
