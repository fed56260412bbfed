// The OpenGL widget that shows one slice of a volume: the pixels of a slice
// iterator, optionally through a display filter, drawn with glDrawPixels at
// a zoom factor and a pan offset, with help lines, one rectangle or ellipse
// overlay with corner labels, axis arrows, focus and filter symbols and a
// scale bar on top.
//
//   SectionKit::CMemSliceIteratorXY it(&image);      // image and iterator outlive the drawer
//   SectionKit::CSliceDrawerWidget drawer(parent, "xy");
//   drawer.DrawSlice(&it);                           // slice 0
//   drawer.SlotDrawSlice(12); drawer.Update();       // slice 12
//   drawer.SetZoomValue(2.0f);                       // clamped to [0.01, 100]
//
// A slice pixel (column i, row j) lies on screen at
//   x = (offset x + i * aspect h) * zoom,  y = (offset y + j * aspect v) * zoom
// with the origin in the lower left corner; row 0 is the bottom row. The
// aspect factors are the iterator's spacings. The drawer owns neither the
// iterator nor the display filter.
//
// Texts are drawn with GLUT's Helvetica 12 bitmap font once glutInit has run
// in the process (CNavigator3dWidget::InitLibGlut does that on an X display);
// before that the characters are left out.
#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtOpenGLWidgets/QOpenGLWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "korlib2core/Thread/CCriticalSection.h"

class QMouseEvent;
class QWheelEvent;
class QKeyEvent;
class QFocusEvent;

namespace TELV {
class CSize;
class CValueMap;
}

namespace SectionKit {

class CSliceIterator;
class CFilterOperation;

// The value under the mouse: kind 0 complex float (real, imaginary), kind 1
// float (first four bytes), kind 2 unsigned integer (first four bytes),
// kind 3 no value.
struct StVoxelValue {
    std::int32_t kind = 3;
    unsigned char value[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    float AsFloat(int part = 0) const;
    std::uint32_t AsUInt() const;
};

class CSliceDrawerWidget : public QOpenGLWidget {
    Q_OBJECT
public:
    struct COffsets {
        float xNew = 30.0f;
        float yNew = 30.0f;
        float xOld = 30.0f;
        float yOld = 30.0f;
    };
    struct StRect {
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        QString s1, s2, s3, s4;
        float r = 1, g = 0, b = 0, a = 1;
    };

    CSliceDrawerWidget(QWidget* parent, const char* name);
    ~CSliceDrawerWidget() override;

    // The surface format every drawer and navigator asks for: double buffer,
    // depth buffer, RGBA with alpha, a compatibility context.
    static QSurfaceFormat GlFormat();

    // Makes `it` the current iterator and draws its slice 0. Null throws
    // "no valid slice iterator"; an unsupported pixel width throws
    // "Unknown/unsupported pixel format.".
    void DrawSlice(CSliceIterator* it);

    void SetFilterOperation(CFilterOperation* filter);
    void TriggerFilterUpdate() { m_bFilterDirty = true; }
    CFilterOperation* GetFilterOperation() const { return m_pFilter; }
    bool IsFilterActive() const { return m_bFilterActive; }

    void SetBackgroundColor(const QColor& color);
    QColor BackgroundColor() const { return m_backgroundColor; }
    void SetEnableRendering(bool on) { m_bRenderingEnabled = on; }
    bool RenderingEnabled() const { return m_bRenderingEnabled; }
    void SetDrawFilledRect(bool on) { m_bFilledRect = on; }
    void SetFocusFlag(bool on) { m_bFocusFlag = on; }
    bool HasFocusFlag() const { return m_bFocusFlag; }
    void SetDrawAxisLabels(bool on);
    bool DrawScale() const { return m_bDrawScale; }
    void ApplyPalette() {}

    void DrawHelpLineX(unsigned int index, float r, float g, float b);
    void DrawHelpLineY(unsigned int index, float r, float g, float b);
    bool HelpLineXOn() const { return m_bHelpLineX; }
    bool HelpLineYOn() const { return m_bHelpLineY; }
    unsigned int HelpLineXIndex() const { return m_nHelpLineX; }
    unsigned int HelpLineYIndex() const { return m_nHelpLineY; }

    void DrawRect(int x1, int y1, int x2, int y2, QString s1, QString s2, QString s3, QString s4, float r, float g,
                  float b, float a, bool filled);
    void DrawEllipse(int x1, int y1, int x2, int y2, QString s1, QString s2, QString s3, QString s4, float r,
                     float g, float b, float a, bool filled);
    bool RectOn() const { return m_bRect; }
    bool EllipseOn() const { return m_bEllipse; }

    void SetZoomValue(float z);
    void ZoomIn(float d) { SetZoomValue(m_fZoomX + d); }
    void ZoomOut(float d) { SetZoomValue(m_fZoomX - d); }

    unsigned int Slice() const { return m_nSlice; }
    unsigned int MaxSize() const;
    float GetZoomValue() const { return m_fZoomX; }
    float ZoomX() const { return m_fZoomX; }
    float ZoomY() const { return m_fZoomY; }
    std::vector<unsigned char>& GetSlice() { return m_slice; }
    const std::vector<unsigned char>& GetSlice() const { return m_slice; }
    CSliceIterator& GetIterator() { return *m_pIterator; }
    const CSliceIterator& GetIterator() const { return *m_pIterator; }
    CSliceIterator* IteratorPtr() const { return m_pIterator; }
    unsigned int GetPixelBytes() const { return m_nGlDataType; }
    unsigned int GetPixelFormat() const { return m_nGlPixelFormat; }
    const COffsets& Offsets() const { return m_offsets; }
    const StRect* PtrRect() const { return m_pRect.get(); }
    QObject* qObject() { return this; }
    void Update();
    char HorizontalAxisLetter() const { return m_cHorizontalAxis; }
    char VerticalAxisLetter() const { return m_cVerticalAxis; }
    unsigned int MovieMargin() const { return m_nMovieMargin; }

    // Slice coordinates (column, row) of a widget position.
    void GetSliceCoordsFromMousePosition(int mx, int my, double& column, double& row) const;

    void GetSettings(TELV::CValueMap& map) const;
    void SetSettings(const TELV::CValueMap& map);

    // The slice n of `it` as an upright 32-bit picture, through the display
    // filter while it is active.
    virtual QImage RenderQImageFromSlice(CSliceIterator* it, unsigned int n);

Q_SIGNALS:
    void MousePressSignal(QMouseEvent* event);
    void MouseMoveSignal(float column, float row, const SectionKit::StVoxelValue value);
    void ImageMoveSignal(float offsetX, float offsetY);
    void MouseWheelSignal(int sliceIndex);
    void ZoomSignal(int mode, float step);
    void ZoomSignalPercent(int percent);

public Q_SLOTS:
    void RestoreWidget();
    void ResetFilter();
    void ResetWidget();
    void SlotDrawSlice(unsigned int n);
    void SlotMoveImage(float x, float y);
    void SlotDrawScale(bool on);
    void SlotShowEntireSlice();
    void SlotZoom(int mode, float d);
    void SlotSetZoomPercent(int p);
    void SlotZoom100Percent();
    void SlotZoomIncrease10Percent() { SetZoomValue(m_fZoomX + 0.1f); }
    void SlotZoomDecrease10Percent() { SetZoomValue(m_fZoomX - 0.1f); }
    void SlotUpdateMousePosition();
    void SlotSaveCurrentSlice();
    void SlotSaveSliceMovie();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    unsigned int GetPixelSizeFormat(const void* type) const;
    void HandleMove(int x, int y, Qt::MouseButtons buttons);
    void PaintRectangle(int x1, int y1, int x2, int y2, bool filled);
    void PaintEllipse(int x1, int y1, int x2, int y2, bool filled);
    void PaintTicks(int x1, int y1, int x2, int y2);
    void PaintScale();
    void PaintText(int x, int y, const QString& text);
    void DrawSymbol(const QImage& symbol, int x, int y);
    // The steps of paintGL.
    void ResetGlState(int w, int h);
    void DrawSlicePixels(const TELV::CSize& dims);
    void DrawHelpLines(const TELV::CSize& dims, float ix, float iy);
    void DrawMarkedRegion(const TELV::CSize& dims);
    void DrawAxisArrows();

    CFilterOperation* m_pFilter = nullptr;
    int m_nPressX = 0;
    int m_nPressY = 0;
    float m_fZoomX = 1.0f;
    float m_fZoomY = 1.0f;
    QColor m_backgroundColor = Qt::black;
    // The colour the view is cleared with: the background colour, black
    // after RestoreWidget (which keeps the stored background colour).
    QColor m_clearColor = Qt::black;
    QImage m_filterSymbol;
    QImage m_focusSymbol;
    std::unique_ptr<StRect> m_pRect;
    COffsets m_offsets;
    std::vector<unsigned char> m_slice;
    std::vector<unsigned char> m_filteredSlice;
    CSliceIterator* m_pIterator = nullptr;
    unsigned int m_nSlice = 0;
    unsigned int m_nHelpLineX = 0;
    unsigned int m_nHelpLineY = 0;
    float m_helpLineXColor[3] = {1, 0, 0};
    float m_helpLineYColor[3] = {0, 1, 0};
    unsigned int m_nGlDataType = 0;
    unsigned int m_nGlPixelFormat;
    bool m_bRenderingEnabled = false;
    bool m_bPanning = false;
    bool m_bHelpLineX = false;
    bool m_bHelpLineY = false;
    bool m_bRect = false;
    bool m_bEllipse = false;
    bool m_bFilledRect = true;
    bool m_bFilterActive = false;
    bool m_bFilterDirty = false;
    bool m_bDrawAxisLabels = false;
    bool m_bDrawScale = true;
    TELV::CCriticalSection m_lock;
    char m_cHorizontalAxis = 'A';
    char m_cVerticalAxis = 'B';
    bool m_bFocusFlag = false;
    unsigned int m_nMovieMargin = 0;
};

// Tick distance of the scale bar in slice pixels for an x spacing s (metres
// per voxel): 1 / s scaled by powers of ten into (20, 200]; a spacing that is
// missing, not positive-normal or not finite counts as 1.
float ScaleTickDistance(double spacing);

}  // namespace SectionKit

Q_DECLARE_METATYPE(SectionKit::StVoxelValue)
