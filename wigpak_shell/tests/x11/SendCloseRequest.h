// A window manager's close request, sent to a window of the X display of the
// environment. Xlib stays out of this header: its macros clash with Qt.
#pragma once

namespace ShellX11Tests {

// Sends WM_PROTOCOLS / WM_DELETE_WINDOW to the X window, as a window
// manager's close button does; false when the display cannot be opened.
bool SendCloseRequest(unsigned long window);

}  // namespace ShellX11Tests
