// The X display of the OpenGL tests. Xlib is kept out of this header: its
// macros clash with Qt and the value tree.
#pragma once

#include <string>

namespace telvtest {

// Whether the X display of the environment can be opened (asked once).
bool DisplayAvailable();

// Waits up to ms milliseconds for a shown top-level window whose title
// begins with `title` (on the display of the environment) and asks it to
// close, as a window manager's close button does (WM_DELETE_WINDOW). Answers
// whether one was found. A message box with one button takes that as its
// answer.
bool CloseWindowTitled(const std::string& title, int ms);

// Keeps Mesa's driver loaded to the end of the process.
void KeepGlDriverLoaded();

}  // namespace telvtest
