// A stand-in for the render widget: a hidden OpenGL widget that hosts one
// render engine, makes its context current on request (nesting), and hands
// the engine a context when it gets one, as the render widget will.
#pragma once

#include <QOpenGLContext>

#include <functional>
#include <memory>

#include "GlCanvas.h"
#include "wigpak_brickshade/Engines/CRenderEngine.h"
#include "wigpak_brickshade/GlExtHelper.h"

namespace brickshade_gl {

class CEngineHost : public QOpenGLWidget, public Kalo::IRenderHost {
public:
    CEngineHost(int w, int h) {
        QSurfaceFormat format;
        format.setAlphaBufferSize(8);
        format.setDepthBufferSize(24);
        setFormat(format);
        resize(w, h);
    }
    // The engine, made after the host, is gone first: it freed its own
    // resources with the context made current through MakeCurrent.
    void SetEngine(Kalo::CRenderEngine* engine) {
        m_pEngine = engine;
        if (m_bReady && engine) {
            makeCurrent();
            engine->InitializeGL();
            doneCurrent();
        }
    }
    QImage Paint(std::function<void()> paint) {
        m_paint = std::move(paint);
        QImage image = grabFramebuffer();
        m_paint = nullptr;
        return image;
    }
    bool Ready() const { return m_bReady; }
    int Interrupts() const { return m_nInterrupts; }

    void InterruptRefinement() override { ++m_nInterrupts; }
    QColor BBoxColor() const override { return QColor(255, 255, 0); }
    QColor LabelColor() const override { return QColor(255, 255, 255); }
    bool MakeCurrent() override {
        if (!m_bReady) return false;
        if (m_nDepth++ == 0) {
            m_bOwn = QOpenGLContext::currentContext() != context();
            if (m_bOwn) makeCurrent();
        }
        return true;
    }
    void DoneCurrent() override {
        if (--m_nDepth == 0 && m_bOwn) doneCurrent();
    }
    void ConnectPreferences(Kalo::CPreferencesDialog*) override {}
    void ConnectPalette(Kalo::CTransferFuncPage*) override {}

protected:
    void initializeGL() override {
        m_bReady = InitExtensions();
        if (!m_bReady) return;
        Kalo::ProbeOpenGL();
        if (m_pEngine) m_pEngine->InitializeGL();
    }
    void paintGL() override {
        if (m_paint) m_paint();
    }

private:
    Kalo::CRenderEngine* m_pEngine = nullptr;
    std::function<void()> m_paint;
    bool m_bReady = false;
    int m_nDepth = 0;
    bool m_bOwn = false;
    int m_nInterrupts = 0;
};

}  // namespace brickshade_gl
