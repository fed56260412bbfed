// The application of the OpenGL tests: the xcb platform with GLX on the X
// display of xvfb-run; without one a test skips, or fails where a display is
// expected (telvtest/RequireDisplay.h).
#pragma once

#include <gtest/gtest.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <GL/freeglut.h>

#include "korlib2core/System/KorInit.h"
#include "telvtest/GlDisplay.h"
#include "telvtest/QtApp.h"
#include "telvtest/RequireDisplay.h"

#include <cstdlib>
#include <string>

namespace skgl {

using telvtest::DisplayAvailable;
using telvtest::KeepGlDriverLoaded;

inline QApplication* App() {
    return telvtest::GlApp(
        "sectionkit_gl_tests",
        [] {
            KeepGlDriverLoaded();
            // The file dialogs keep their folders in the registry.
            TELV::KorInit(3);
        },
        glutInit);
}

#define SKGL_REQUIRE_DISPLAY() TELV_REQUIRE_DISPLAY(skgl::App() != nullptr)

// Shows the widget and lets the event loop run until it was exposed.
inline void ShowAndWait(QWidget& w, int ms = 300) {
    w.show();
    telvtest::PumpEvents(ms, 20);
}

inline void Pump(int ms = 50) { telvtest::PumpEvents(ms); }

inline std::string ShotPath(const std::string& file) {
    return std::string(TELV_TEST_BINARY_DIR) + "/" + file;
}

}  // namespace skgl
