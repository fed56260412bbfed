// Whether the X display of the environment can be opened; kept apart from the
// tests because Xlib's macros clash with Qt and the value tree.
#include <X11/Xlib.h>

#include <cstdlib>

namespace filesgl {

bool DisplayAvailable() {
    static int state = -1;
    if (state < 0) {
        state = 0;
        const char* d = std::getenv("DISPLAY");
        if (d != nullptr && *d != 0) {
            if (Display* dpy = XOpenDisplay(nullptr)) {
                XCloseDisplay(dpy);
                state = 1;
            }
        }
    }
    return state == 1;
}

}  // namespace filesgl
