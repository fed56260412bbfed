// Paints the frames of the render widget with its engine. With progressive
// rendering on, a change is shown first at a quarter and then at half of the
// window's resolution (drawn into a texture through a framebuffer object and
// stretched over the window), then at full resolution; every level is a
// paint of its own, so the coarse frames reach the screen, and a change that
// arrives in between starts again from the coarsest level. Also draws the
// red-green stereo view and the widget's axes indicator.
#pragma once

#include <QObject>
#include <QTimer>

#include <vector>

namespace Kalo {

class CRenderEngine;
class CRenderWidget;

class CProgressiveRenderer : public QObject {
    Q_OBJECT
public:
    CProgressiveRenderer();
    ~CProgressiveRenderer() override;

    // Keeps widget and engine, connects their signals and sets the size
    // (with the widget's context current).
    void Init(CRenderWidget* widget, CRenderEngine* engine, int width, int height);
    // The widget, whose red-green signal it follows (no OpenGL work).
    void SetWidget(CRenderWidget* widget);
    // A new engine of the widget (no OpenGL work).
    void SetEngine(CRenderEngine* engine);
    // The size of the window and the level textures (context current).
    void SetViewport(int width, int height);
    // Paints the pending level (context current, inside the widget's paint).
    void Render();
    // One frame of a level (0, 1, 2); the coarser ones through the
    // framebuffer object when useFramebuffer is true and there is one.
    void RenderSingleFrame(unsigned level, bool useFramebuffer);
    // The next paint starts a refinement from the coarsest level.
    void Restart();
    // The level the next paint draws.
    int PendingLevel() const { return m_nPending; }
    // The widget's framebuffer without alpha, at full resolution.
    QImage GrabFrame();
    // Frees the OpenGL objects (context current).
    void ReleaseGL();

    unsigned Width() const { return m_nWidth; }
    unsigned Height() const { return m_nHeight; }
    // The three level textures (0 full, 1 half, 2 quarter) and their sizes.
    unsigned LevelTexture(int level) const { return m_anTextures[level]; }
    std::vector<int> LevelTextureSize(int level) const;
    // The levels painted since the last call (tests).
    std::vector<int> TakePaintedLevels();
    bool RedGreen() const { return m_bRedGreen; }
    bool ProxyGeometry() const { return m_bProxyGeometry; }

    // Written by the render widget.
    bool m_bHasImage = false;
    bool m_bProgressive = false;
    bool m_bInterrupt = false;
    // A grab forces the full-resolution frame.
    bool m_bForceFull = false;
    // A grab of one level (tests); -1: none.
    int m_nForceLevel = -1;

public slots:
    void SlotDrawProxyGeometry(bool on);
    void SlotDrawRedGreen(bool on);

private:
    void LoadMatrices();
    void Finish();
    void DeleteObjects();
    int StartLevel() const;

    CRenderEngine* m_pEngine = nullptr;
    CRenderWidget* m_pWidget = nullptr;
    bool m_bProxyGeometry = false;
    bool m_bRedGreen = false;
    unsigned m_nFramebuffer = 0;
    unsigned m_nDepthBuffer = 0;
    unsigned m_anTextures[3] = {0, 0, 0};
    unsigned m_nWidth = 0;
    unsigned m_nHeight = 0;
    int m_nPending = 0;
    std::vector<int> m_Painted;
    QTimer m_NextLevel;
    QMetaObject::Connection m_ProxyConnection;
};

}  // namespace Kalo
