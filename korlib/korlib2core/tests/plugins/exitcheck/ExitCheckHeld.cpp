// A library that keeps a heap block in one of its globals, loaded at run time
// from outside the build's library folder by the sanitizer exit tests.
#include <cstdlib>

namespace {
void* g_pHeld = nullptr;
}

extern "C" void ExitCheckHold() {
    if (!g_pHeld) g_pHeld = std::malloc(128);
}
