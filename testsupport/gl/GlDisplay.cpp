#include "telvtest/GlDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <string>
#include <thread>

namespace telvtest {

namespace {

// One connection attempt. A server that resets as its last client leaves
// closes a connection that comes in meanwhile, under Xlib's first write of
// the handshake: that write must fail (EPIPE, and the attempt is made again)
// instead of ending the whole test program by SIGPIPE. The signal is held
// back for this thread during the attempt, and one it raised is taken.
Display* OpenOnce(const char* name, int& error) {
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    errno = 0;
    Display* d = XOpenDisplay(name);
    error = errno;
    if (!wasPending) {
        const timespec none{0, 0};
        while (sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return d;
}

}  // namespace

_XDisplay* OpenDisplay(const char* name, int ms, std::string* problem) {
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::milliseconds(ms);
    const char* shown = XDisplayName(name);
    int attempts = 0;
    int error = 0;
    for (auto pause = std::chrono::milliseconds(10);; pause = std::min(pause * 2, std::chrono::milliseconds(200))) {
        ++attempts;
        errno = 0;
        if (Display* d = OpenOnce(name, error)) return d;
        if (std::chrono::steady_clock::now() + pause > end) break;
        std::this_thread::sleep_for(pause);
    }
    if (problem != nullptr) {
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        const char* auth = std::getenv("XAUTHORITY");
        *problem = "The X display \"" + std::string(shown != nullptr ? shown : "") + "\" cannot be opened: " +
                   std::to_string(attempts) + " attempt(s) in " + std::to_string(waited) + " ms, the last one " +
                   (error != 0 ? std::strerror(error) : "refused") + " (XAUTHORITY=" + (auth != nullptr ? auth : "unset") +
                   ")";
    }
    return nullptr;
}

void CloseDisplay(_XDisplay* display) {
    if (display != nullptr) XCloseDisplay(display);
}

namespace {
std::string g_problem;
}  // namespace

bool DisplayAvailable() {
    static const bool available = [] {
        const char* d = std::getenv("DISPLAY");
        if (d == nullptr || *d == 0) {
            g_problem = "DISPLAY is not set (run the OpenGL tests under xvfb-run)";
            return false;
        }
        // The probe's connection stays open to the end of the process, so
        // that the server keeps a client of this process until Qt's own
        // connection follows: a server left without clients resets and
        // refuses the next one meanwhile.
        static Display* probe = OpenDisplay(nullptr, kDisplayWaitMs, &g_problem);
        return probe != nullptr;
    }();
    return available;
}

std::string DisplayProblem() { return DisplayAvailable() ? std::string() : g_problem; }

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
    if (d == nullptr) {
        d = OpenDisplay(nullptr, ms);
        if (d == nullptr) return false;
        g_previousHandler = XSetErrorHandler(IgnoreWindowsGone);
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
