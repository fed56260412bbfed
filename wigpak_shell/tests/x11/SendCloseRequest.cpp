// (own translation unit: Xlib's macros stay out of the tests' sources)
#include "SendCloseRequest.h"

#include <X11/Xlib.h>

#include "telvtest/GlDisplay.h"

namespace ShellX11Tests {

bool SendCloseRequest(unsigned long window) {
    // A connection of its own, as the window manager's is: the request then
    // reaches the application as an event from the server.
    static Display* d = telvtest::OpenDisplay(nullptr, telvtest::kDisplayWaitMs);
    if (d == nullptr) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &event);
    XSync(d, False);
    return true;
}

}  // namespace ShellX11Tests
