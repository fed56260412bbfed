// The base of the volume render engines: the image and its geometry, the
// display switches, the clipping plane, the blend and alpha-test settings,
// the density histogram, the editor pages the engine offers, and the drawing
// of the bounding box with its scale, the axes and the clipping plane.
//
// An engine is built without OpenGL: its constructor makes the pages and
// connections only. Its OpenGL resources (programs, textures, the shadow
// map) are made by InitializeGL when its host has a context, and rebuilt
// there from the held image when the host gets a new context; ReleaseGL
// frees them before a context goes away. Work that a slot or SetImage does
// outside the host's paint runs with the host's context made current, and is
// left for InitializeGL while there is none.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korlib2image/Geometry/CSize.h"
#include "wigpak_brickshade/BlendMode.h"
#include "wigpak_brickshade/CRenderEngineUtilities.h"
#include "wigpak_brickshade/Editors/CFuncWidget.h"
#include "wigpak_brickshade/Editors/TransferFunction.h"
#include "wigpak_brickshade/Engines/IRenderHost.h"

class QWidget;

namespace TELV {
class IImage;
class CImage;
}  // namespace TELV

namespace Kalo {

class CRenderEngine : public QObject {
    Q_OBJECT
public:
    using TPage = std::pair<std::string, QWidget*>;

    CRenderEngine(IRenderHost* host, int classification);
    ~CRenderEngine() override;

    // Takes a new image (null changes nothing): geometry, labels, histogram,
    // and with a live context the engine's state and textures.
    virtual void SetImage(TELV::IImage* image);
    // The view direction of the current model-view matrix.
    virtual void UpdateViewDirection();
    // A full frame at level 0: volume, box, axes, clipping plane.
    virtual void Render();
    // The volume with the textures of the level (0 full, 1 half, 2 quarter);
    // with depthOnly the colour buffer is write-protected meanwhile.
    virtual void RenderVolume(int level, bool depthOnly) = 0;
    virtual void DrawBoundingBox(int level);
    virtual void DrawAxis();
    virtual void DrawClippingPlane();
    // Fills nothing of the histogram (SetImage does): builds every texture,
    // installs a transfer function and sets m_bReady.
    virtual void CreateTextures() = 0;
    virtual void FreeTextures() = 0;
    // The engine's fixed OpenGL state.
    virtual void InitGL() = 0;

    // The host calls these with its context current: when a context appears
    // (first show, or a new one after re-parenting) and before it goes.
    void InitializeGL();
    void ReleaseGL();
    bool GlLive() const { return m_bGlLive; }

    std::vector<TPage> GetPageList() const { return m_Pages; }
    void ApplyClippingPlane(int level, int viewLevel);
    // The histogram of the 8-bit volume as SetImage counted it; of a
    // two-valued volume (CLASSIFICATION_PRE_MONO) that of its spread
    // texture, 0 and 200, where the transfer-function editor shows it.
    const THistogram& Histogram() const { return m_aHistogram; }
    EnClassification Classification() const { return m_nClassification; }
    // Another classification for the held image (or the next one): the
    // histogram and, with a live context, the textures are made again.
    void SetClassification(EnClassification classification);
    bool Ready() const { return m_bReady; }

    // Written by the render widget (zoom / 100) and the progressive renderer.
    float m_fZoom = 1.0f;
    int m_nViewportWidth = 0;
    int m_nViewportHeight = 0;

signals:
    void SignalUpdateGLWidget();
    void SignalDrawRedGreen(bool on);
    void SignalDrawProxyGeometry(bool on);

public slots:
    virtual void SlotSetTransferFunction(const Kalo::TTable* table) = 0;
    // Sets the blend equation and factors of the mode; stores nothing.
    void SetBlendMode(Kalo::EnBlendMode mode);
    void SetClippingPlane(double a, double b, double c, double d);
    // function is a GLenum, reference a GLclampf.
    void SlotSetAlphaFunc(unsigned function, float reference);
    void SlotBlendScaleChange(float scale);
    void SlotSetBlendMode(Kalo::EnBlendMode mode);
    void SlotSetClippingPlane(double a, double b, double c, double d);
    void SlotSetClippingState(bool on);
    void SlotSetViewAlignedClipping(bool on);
    void SlotSetClippingPosition(int position);
    void SlotDrawBBox(bool on);
    void SlotDrawScale(bool on);
    void SlotDrawAxis(bool on);
    void SlotCompressedTextures(bool on);
    void SlotDrawRedGreen(bool on);
    virtual void SlotDrawProxyGeometry(bool on);
    void SlotAdjustClippingPlane(bool on);
    void SlotDrawClippingPlane(bool on);

protected:
    // Makes the host's context current for work outside its paint while the
    // engine's OpenGL resources live; Ok() is false otherwise.
    class CGlScope {
    public:
        explicit CGlScope(CRenderEngine& engine);
        ~CGlScope();
        CGlScope(const CGlScope&) = delete;
        CGlScope& operator=(const CGlScope&) = delete;
        bool Ok() const { return m_bOk; }

    private:
        IRenderHost* m_pHost;
        bool m_bOk;
    };

    // Programs and other resources that live as long as the context (not
    // the image); the engines that have them override both.
    virtual void CreateGlResources() {}
    virtual void FreeGlResources() {}
    // Counts the image's voxels into m_aHistogram.
    virtual void FillHistogram();
    // The image as a dense byte volume (the image itself, or a copy).
    const TELV::CImage& Volume() const;
    void Interrupt();
    void Update() { emit SignalUpdateGLWidget(); }

    IRenderHost* m_pHost;
    EnClassification m_nClassification;
    bool m_bDrawRedGreen = false;
    bool m_bClipping = false;
    bool m_bViewAlignedClipping = false;
    bool m_bDrawProxyGeometry = false;
    double m_adClipPlane[4] = {1, 0, 0, 0};
    float m_fClipPosition = 0;
    TELV::IImage* m_pImage = nullptr;
    bool m_bDrawBBox = true;
    bool m_bDrawScale = true;
    bool m_bDrawAxis = true;
    bool m_bCompressedTextures = false;
    bool m_bReady = false;
    THistogram m_aHistogram;
    bool m_bAdjustClippingPlane = false;
    bool m_bDrawClippingPlane = false;
    float m_fRadius = 0;
    EnBlendMode m_eBlendMode = BLEND_NORMAL;
    float m_fBlendScale = 1.0f;
    unsigned m_eAlphaFunc = 0x0204;  // GL_GREATER
    float m_fAlphaRef = 0;
    float m_afViewDir[3] = {0, 0, 0};
    TELV::CSize m_Size;
    float m_afUnitValue[3] = {1, 1, 1};
    float m_afSpacingRatio[3] = {1, 1, 1};
    bool m_bFirstLoad = true;
    std::vector<TPage> m_Pages;
    QString m_asAxisLabel[3];
    bool m_bGlLive = false;

private:
    std::unique_ptr<TELV::CImage> m_pDenseCopy;

    friend class CRenderEngineProbe;
};

// The default table of the engines: entry i = (i, i, i, i), or for binary
// foreground images (when binaryFg) only entry 1 = 200 in every channel.
TTable DefaultTable(bool binaryFg);
// The major tick spacing of an axis in voxels: the largest power-of-ten
// multiple of one displayed unit not above the axis's extent (unitValue: the
// extent in that unit).
float MajorTickSpacing(float extent, float unitValue);
// Counts the bytes of an 8-bit volume (any strides) into 256 bins.
void CountBytes(const TELV::CImage& image, THistogram& histogram);

}  // namespace Kalo
