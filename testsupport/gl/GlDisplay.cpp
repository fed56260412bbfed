#include "telvtest/GlDisplay.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdlib>
#include <string>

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
