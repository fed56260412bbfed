// The application of the OpenGL tests: the xcb platform with GLX on the X
// display of xvfb-run; every test skips when no display can be opened.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <GL/freeglut.h>

#include "korlib2core/System/KorInit.h"
#include "telvtest/GlDisplay.h"

#include <cstdlib>
#include <string>

namespace skgl {

using telvtest::DisplayAvailable;
using telvtest::KeepGlDriverLoaded;

inline QApplication* App() {
    if (!DisplayAvailable()) return nullptr;
    static QApplication* app = [] {
        KeepGlDriverLoaded();
        qputenv("QT_QPA_PLATFORM", "xcb");
        if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "xcb_glx");
        static int argc = 1;
        static char name[] = "sectionkit_gl_tests";
        static char* argv[] = {name, nullptr};
        // The file dialogs keep their folders in the registry.
        TELV::KorInit(3);
        auto* a = new QApplication(argc, argv);
        glutInit(&argc, argv);
        return a;
    }();
    return app;
}

#define SKGL_REQUIRE_DISPLAY()                                                                  \
    do {                                                                                        \
        if (skgl::App() == nullptr)                                                             \
            GTEST_SKIP() << "No X display can be opened (run the OpenGL tests under xvfb-run)"; \
    } while (0)

// Shows the widget and lets the event loop run until it was exposed.
inline void ShowAndWait(QWidget& w, int ms = 300) {
    w.show();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

inline void Pump(int ms = 50) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

inline std::string ShotPath(const std::string& file) {
    return std::string(TELV_TEST_BINARY_DIR) + "/" + file;
}

}  // namespace skgl
