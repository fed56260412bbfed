// The OpenGL widget in the middle of a volume view: the camera (rotation,
// zoom, pan, preset views) driven by the mouse and by slots, the render
// engine it creates and replaces, the shared palette of the paletted
// engines, painting through the progressive renderer, and the turntable
// animation, snapshots and image-sequence movies.
//
// The engine is made without OpenGL when the widget is constructed (its
// pages exist at once); its OpenGL resources follow in initializeGL, and
// again there after a new context (re-parenting into another window), from
// the image the engine holds. They go when the context goes.
#pragma once

#include <QColor>
#include <QMutex>
#include <QOpenGLWidget>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "wigpak_brickshade/CProgressiveRenderer.h"
#include "wigpak_brickshade/CRenderEngineUtilities.h"
#include "wigpak_brickshade/Editors/TransferFunction.h"
#include "wigpak_brickshade/Engines/IRenderHost.h"

class QCheckBox;
class QImage;

namespace TELV {
class CValue;
class IImage;
}

namespace Kalo {

class CRenderEngine;

class CRenderWidget : public QOpenGLWidget, public IRenderHost {
    Q_OBJECT
public:
    // The zoom in percent that the view applies: 10 to 495. Below 10 the
    // volume would shrink to a point (0 % shows nothing at all).
    static constexpr int c_nMinZoom = 10;
    static constexpr int c_nMaxZoom = 495;
    // 4x4, column-major.
    using TMatrix = std::array<float, 16>;

    CRenderWidget(EnRenderEngine kind, EnClassification classification, QWidget* parent, const char* name);
    ~CRenderWidget() override;

    // Replaces the engine. A kind outside 0..5: "Unknown render engine"; a
    // kind the OpenGL probe does not list (its driver lacks what it needs):
    // "Render engine '<name>' is not supported by this OpenGL
    // implementation". Both leave the current engine.
    void SetRenderEngine(unsigned kind, EnClassification classification);
    // The engine's classification, for its image or the next one.
    void SetClassification(EnClassification classification);
    // Gives the image to the engine (null is ignored).
    void SetImage(TELV::IImage* image);
    void SetProjection(int width, int height);
    // Rotation about a screen axis (0 x, 1 y, 2 z); "Unknown rotation axis".
    void RotateGlobal(float angle, int axis);
    // The drag step of mouseMoveEvent for a pointer at (x, y) with the left
    // or right button held; "Unimplemented mouse mode" for a mode outside 0..2.
    void MouseMove(int x, int y, bool left, bool right);
    void SetMouseMode(int mode) { m_nMouseMode = mode; }
    int MouseMode() const { return m_nMouseMode; }

    // The current frame at full resolution, without alpha.
    QImage GrabFrame();
    // Draws the axes cross in the lower left corner (the renderer calls it
    // after each frame).
    void DrawAxesIndicator();

    // IRenderHost
    void InterruptRefinement() override;
    QColor BBoxColor() const override { return m_BBoxColor; }
    QColor LabelColor() const override { return m_LabelColor; }
    bool MakeCurrent() override;
    void DoneCurrent() override;
    void ConnectPreferences(CPreferencesDialog* page) override;
    void ConnectPalette(CTransferFuncPage* page) override;

    QColor BackgroundColor() const { return m_BackgroundColor; }
    CRenderEngine* Engine() const { return m_pEngine.get(); }
    EnRenderEngine EngineKind() const { return m_eEngineKind; }
    CProgressiveRenderer& Renderer() { return m_Renderer; }
    const TMatrix& RotationMatrix() const { return m_Rotation; }
    const TMatrix& ViewMatrix() const { return m_View; }
    const TMatrix& IndicatorMatrix() const { return m_Indicator; }
    const TMatrix& BaseProjection() const { return m_BaseProjection; }
    const TMatrix& CurrentProjection() const { return m_Projection; }
    std::array<int, 3> LocalAngles() const { return {m_nLX, m_nLY, m_nLZ}; }
    std::array<int, 3> GlobalAngles() const { return {m_nGX, m_nGY, m_nGZ}; }
    int Zoom() const { return m_nZoom; }
    int RequestedZoom() const { return m_nRequestedZoom; }
    int PanX() const { return m_nPanX; }
    int PanY() const { return m_nPanY; }
    int RenderWidth() const { return m_nRenderWidth; }
    int RenderHeight() const { return m_nRenderHeight; }
    float PaletteScale() const { return m_fPaletteScale; }
    bool PaletteScalePending() const { return m_bPaletteScalePending; }
    bool PalettePending() const { return m_bPalettePending; }
    const TTable* Palette() const { return m_pPalette; }
    QTimer* AnimationTimer() const { return m_pTimer; }
    QCheckBox* ProgressiveControl() const { return m_pProgressiveControl; }
    // The message of a failure while the engine's OpenGL resources were
    // made (a shader that did not compile); empty when there was none.
    const std::string& GlFailure() const { return m_sGlFailure; }
    int ContextsInitialised() const { return m_nContexts; }

    // The repeating timer interval of the animation for one step taking ms
    // milliseconds: 100 below 50 ms, 2 ms below 500 ms, -1 (no animation)
    // from 500 ms on.
    static int AnimationInterval(int ms);
    // The text after / before the last "." of a file name; "Invalid
    // filename: Could not determine extension!" without a "." past the start.
    static QString ExtensionOf(const QString& name);
    static QString WithoutExtension(const QString& name);
    // The name of frame i of a movie saved as path: the path without its
    // extension, i in five digits, ".", the extension. A name that does not
    // fit the frame-name buffer is refused.
    static std::string MovieFrameName(const QString& path, int i);
    // Seam of the tests: the time of one animation step in milliseconds
    // (null: measured).
    static void SetStepTimerForTest(std::function<int()> timer);

public slots:
    void SlotSetProgressiveRendering(bool on);
    void SlotRotateLX(int angle);
    void SlotRotateLY(int angle);
    void SlotRotateLZ(int angle);
    void SlotRotateGX(int angle);
    void SlotRotateGY(int angle);
    void SlotRotateGZ(int angle);
    void SlotSetXY();
    void SlotSetXZ();
    void SlotSetYZ();
    void SlotVReset();
    void SlotSetZoomValue(int value);
    void SlotSetBackgroundColor();
    void SlotSetBBoxColor();
    void SlotSetLabelColor();
    void SlotDoAnim(bool on);
    void MakeSnapshot();
    void MakeMovie();
    void SlotDrawRedGreen(bool on);
    void SlotUpdate();
    void SlotBlendScaleChange(float scale);
    void SlotSetTransferFunction(const Kalo::TTable* table);

signals:
    void SignalZoomValueChanged(int);
    void SignalDrawRedGreen(bool);
    void SignalAngleLXChanged(int);
    void SignalAngleLYChanged(int);
    void SignalAngleLZChanged(int);
    void SignalAngleGXChanged(int);
    void SignalAngleGYChanged(int);
    void SignalAngleGZChanged(int);
    void SignalRenderWidthChanged(int);
    void SignalRenderHeightChanged(int);
    void SignalRenderOffXChanged(int);
    void SignalRenderOffYChanged(int);

private slots:
    void SlotTimeout();

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Lock, clear the interrupt flag, unlock, repaint from the coarsest level.
    void CommonEnding();
    void SetInterrupt() { m_Renderer.m_bInterrupt = true; }
    void RotateAll(const TMatrix& rotation);
    void SetPreset(const TMatrix& preset, int lx, int ly, int lz);
    void EmitLocalAngles();
    void EmitGlobalAngles();
    void BuildAxesList();
    void ReleaseGl();
    void RunMovie(const QString& path);
    // Writes the image in the format (upper or lower case) in place of the
    // file, whole or not at all; CException on failure.
    static void WriteImageFile(const QImage& image, const std::string& path, const char* format);
    // The movie as an activity of the workbench's activity dialog: started
    // and stopped with the object, a frame at a time reported, and asked
    // whether the dialog's cancel was pressed since.
    class CMovieActivity {
    public:
        CMovieActivity();
        ~CMovieActivity();
        CMovieActivity(const CMovieActivity&) = delete;
        CMovieActivity& operator=(const CMovieActivity&) = delete;
        void Report(int frame, int frames);
        bool Cancelled() const;

    private:
        static void Send(const char* message, TELV::CValue* payload);
        std::int32_t m_nCancels;
    };
    bool ChooseColor(QColor& color);
    void SetControlsEnabled(bool on);

    EnRenderEngine m_eEngineKind;
    EnClassification m_eClassification;
    std::unique_ptr<CRenderEngine> m_pEngine;
    CProgressiveRenderer m_Renderer;
    QMutex m_Mutex;
    TMatrix m_Rotation{};
    TMatrix m_View{};
    TMatrix m_Indicator{};
    TMatrix m_PresetXY{}, m_PresetXZ{}, m_PresetYZ{};
    TMatrix m_BaseProjection{};
    TMatrix m_Projection{};
    int m_nRenderWidth = 128;
    int m_nRenderHeight = 128;
    int m_nPanX = 0;
    int m_nPanY = 0;
    int m_nLastX = 0;
    int m_nLastY = 0;
    std::uint16_t m_nLX = 0, m_nLY = 0, m_nLZ = 0;
    std::uint16_t m_nGX = 0, m_nGY = 0, m_nGZ = 0;
    int m_nZoom = 100;
    int m_nRequestedZoom = 100;
    float m_fPaletteScale = 1.0f;
    bool m_bPaletteScalePending = true;
    TTable m_OwnPalette;
    const TTable* m_pPalette;
    bool m_bPalettePending = false;
    QTimer* m_pTimer;
    int m_nMouseMode = 0;
    unsigned m_nAxesList = 0;
    QColor m_BackgroundColor{0, 0, 0};
    QColor m_BBoxColor{255, 255, 0};
    QColor m_LabelColor{255, 255, 255};
    QCheckBox* m_pProgressiveControl = nullptr;
    bool m_bViewInitialised = false;
    int m_nCurrentDepth = 0;
    bool m_bOwnCurrent = false;
    std::string m_sGlFailure;
    int m_nContexts = 0;
    QMetaObject::Connection m_ContextGone;
};

}  // namespace Kalo
