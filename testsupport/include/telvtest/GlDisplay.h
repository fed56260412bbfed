// The X display of the OpenGL tests. Xlib is kept out of this header: its
// macros clash with Qt and the value tree.
#pragma once

#include <string>

struct _XDisplay;

namespace telvtest {

// Whether the X display of the environment can be opened (asked once, with
// OpenDisplay for up to kDisplayWaitMs; the connection then stays open).
bool DisplayAvailable();

// Why DisplayAvailable() answered false, for the failure of a test that
// expected a display.
std::string DisplayProblem();

// How long a test program waits for the display of the environment.
constexpr int kDisplayWaitMs = 20000;

// Opens the X display `name` (null: DISPLAY). An X server that resets after
// its last client left refuses connections while it does, and a busy one may
// refuse for a moment: a refused connection is asked for again until ms
// milliseconds have passed. Null when it could not be opened by then;
// problem (when given) then says why.
_XDisplay* OpenDisplay(const char* name, int ms, std::string* problem = nullptr);
void CloseDisplay(_XDisplay* display);

// Waits up to ms milliseconds for a shown top-level window whose title
// begins with `title` (on the display of the environment) and asks it to
// close, as a window manager's close button does (WM_DELETE_WINDOW). Answers
// whether one was found. A message box with one button takes that as its
// answer.
bool CloseWindowTitled(const std::string& title, int ms);

// Keeps Mesa's driver loaded to the end of the process.
void KeepGlDriverLoaded();

}  // namespace telvtest
