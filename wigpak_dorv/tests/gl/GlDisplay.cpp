// Whether the X display of the environment can be opened; apart from the
// tests because Xlib's macros clash with Qt.
#include <X11/Xlib.h>

#include <cstdlib>

namespace dorvgl {

bool DisplayAvailable() {
    static int state = -1;
    if (state < 0) {
        const char* d = std::getenv("DISPLAY");
        state = 0;
        if (d != nullptr && *d != 0) {
            // The probe's connection stays open to the end of the process:
            // Xvfb drops a connection that a process opens right after it
            // closed one, and Qt's connection, which follows the probe, then
            // fails and the program aborts.
            static Display* probe = XOpenDisplay(nullptr);
            if (probe != nullptr) state = 1;
        }
    }
    return state == 1;
}

}  // namespace dorvgl
