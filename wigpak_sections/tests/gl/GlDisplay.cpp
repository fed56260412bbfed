// Whether the X display of the environment can be opened; apart from the
// tests because Xlib's macros clash with Qt.
#include <X11/Xlib.h>

#include <cstdlib>

namespace sectionsgl {

bool DisplayAvailable() {
    static int state = -1;
    if (state < 0) {
        const char* d = std::getenv("DISPLAY");
        state = 0;
        if (d != nullptr && *d != 0) {
            if (Display* dpy = XOpenDisplay(nullptr)) {
                XCloseDisplay(dpy);
                state = 1;
            }
        }
    }
    return state == 1;
}

}  // namespace sectionsgl
