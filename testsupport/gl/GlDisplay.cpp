#include "telvtest/GlDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace telvtest {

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

namespace {

std::string TextProperty(Display* d, Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(d, w, property, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        if (format == 8) text.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return text;
}

// The shown window below `w` (itself included) whose title begins with
// `title`; None when there is none.
Window FindTitled(Display* d, Window w, const std::string& title, Atom netName, int depth) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable) {
        for (Atom property : {netName, static_cast<Atom>(XA_WM_NAME)})
            if (TextProperty(d, w, property).rfind(title, 0) == 0) return w;
    }
    if (depth == 0) return None;
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int n = 0;
    Window found = None;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && found == None; ++i) found = FindTitled(d, children[i], title, netName, depth - 1);
        if (children != nullptr) XFree(children);
    }
    return found;
}

// Other programs' windows on a shared display may go while the tree is
// walked; a query of a window gone is no reason to end the test program.
XErrorHandler g_previousHandler = nullptr;
int IgnoreWindowsGone(Display* d, XErrorEvent* e) {
    if (e->error_code == BadWindow || e->error_code == BadDrawable) return 0;
    return g_previousHandler != nullptr ? g_previousHandler(d, e) : 0;
}

}  // namespace

bool CloseWindowTitled(const std::string& title, int ms) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == 0) return false;
    // One connection for the process, kept open (see DisplayAvailable). A
    // server busy with many clients may refuse a connection for a moment, so
    // a refused one is asked for again while the wait lasts, not given up for
    // the rest of the process.
    static Display* d = nullptr;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (d == nullptr) {
        d = XOpenDisplay(nullptr);
        if (d != nullptr) {
            g_previousHandler = XSetErrorHandler(IgnoreWindowsGone);
            break;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    while (std::chrono::steady_clock::now() < end) {
        const Window w = FindTitled(d, DefaultRootWindow(d), title, netName, 2);
        if (w != None) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = w;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(deleteWindow);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(d, w, False, NoEventMask, &event);
            XFlush(d);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Mesa loads its driver with dlopen and unloads it at exit; the leak checker
// then cannot name the driver's own allocations. Kept loaded, they carry the
// driver's name and are suppressed by it.
void KeepGlDriverLoaded() {
    for (const char* name : {"swrast_dri.so", "kms_swrast_dri.so"}) {
        const std::string path = std::string("/usr/lib/x86_64-linux-gnu/dri/") + name;
        dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    }
}

}  // namespace telvtest
