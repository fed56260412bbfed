// The one application object of a widget or OpenGL test program, made on
// first use and kept to the end of the process, and a loop that lets it run
// for a while.
//
//   QApplication& App() { return telvtest::OffscreenApp("wigpak_dorv_tests"); }
//   QApplication* App() { return telvtest::GlApp("wigpak_sections_gl_tests", {}, glutInit); }
#pragma once

#include <functional>
#include <string>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>

#include "telvtest/GlDisplay.h"

namespace telvtest {

namespace detail {

// A new application whose arguments live as long as it does; init (glutInit,
// say) is called once after it with the same arguments.
inline QApplication* NewApplication(const char* name, void (*init)(int*, char**)) {
    static int argc = 1;
    static std::string program = name;
    static char* argv[] = {program.data(), nullptr};
    auto* app = new QApplication(argc, argv);
    if (init) init(&argc, argv);
    return app;
}

}  // namespace detail

// Widgets without a display: the "offscreen" platform unless QT_QPA_PLATFORM
// names one. An application made before is taken as it is.
inline QApplication& OffscreenApp(const char* name) {
    static QApplication* app = [name] {
        if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return detail::NewApplication(name, nullptr);
    }();
    return *app;
}

// OpenGL on the X display (the xcb platform, with GLX unless
// QT_XCB_GL_INTEGRATION names another integration); null when no display can
// be opened. prepare runs once before the application is made, init once
// after it.
inline QApplication* GlApp(const char* name, const std::function<void()>& prepare = {},
                           void (*init)(int*, char**) = nullptr) {
    if (!DisplayAvailable()) return nullptr;
    static QApplication* app = [&] {
        qputenv("QT_QPA_PLATFORM", "xcb");
        if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "xcb_glx");
        if (prepare) prepare();
        return detail::NewApplication(name, init);
    }();
    return app;
}

// Lets the event loop run for ms milliseconds, step milliseconds at a time.
inline void PumpEvents(int ms, int step = 10) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, step);
}

}  // namespace telvtest
