// The OpenGL fixture of the renderer's tests: the xcb platform with GLX on the
// display of xvfb-run (GLUT initialised), a hidden widget whose paint runs
// the test's drawing, and its framebuffer read back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <QOpenGLWidget>
#include <QSurfaceFormat>
#include <QtWidgets/QApplication>

#include <GL/freeglut_std.h>

#include "GlCalls.h"
#include "telvtest/GlDisplay.h"
#include "telvtest/QtApp.h"
#include "telvtest/RequireDisplay.h"

namespace brickshade_gl {

inline QApplication* App() {
    return telvtest::GlApp("wigpak_brickshade_gl_tests", [] { telvtest::KeepGlDriverLoaded(); }, glutInit);
}

#define BRICKSHADE_REQUIRE_DISPLAY() TELV_REQUIRE_DISPLAY(brickshade_gl::App() != nullptr)

class CGlCanvas : public QOpenGLWidget {
public:
    CGlCanvas(int w, int h) {
        QSurfaceFormat format;
        format.setAlphaBufferSize(8);
        format.setDepthBufferSize(24);
        setFormat(format);
        resize(w, h);
    }
    // Runs paint inside the widget's paint with its framebuffer bound and
    // answers the grabbed picture.
    QImage Paint(std::function<void()> paint) {
        m_paint = std::move(paint);
        QImage image = grabFramebuffer();
        m_paint = nullptr;
        return image;
    }
    // Makes the context current for calls outside a paint.
    void Current() {
        if (!m_bReady) grabFramebuffer();
        makeCurrent();
    }
    bool Ready() const { return m_bReady; }

protected:
    void initializeGL() override { m_bReady = InitExtensions(); }
    void paintGL() override {
        if (m_paint) m_paint();
    }

private:
    std::function<void()> m_paint;
    bool m_bReady = false;
};

inline std::string ShotPath(const std::string& file) { return std::string(TELV_TEST_BINARY_DIR) + "/" + file; }

}  // namespace brickshade_gl
