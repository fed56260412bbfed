// The X display of the OpenGL tests. Xlib is kept out of this header: its
// macros clash with Qt and the value tree.
#pragma once

namespace telvtest {

// Whether the X display of the environment can be opened (asked once).
bool DisplayAvailable();

// Keeps Mesa's driver loaded to the end of the process.
void KeepGlDriverLoaded();

}  // namespace telvtest
