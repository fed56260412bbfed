/*
 * Draws one slice of an iterator at a time with OpenGL, and turns mouse, wheel and key input into
 * signals. DrawSlice hands over the iterator; SlotDrawSlice then copies a slice into m_slice and
 * marks the filter result as stale, and the next paintGL filters a copy and draws it. Input does
 * not change the slice itself: the wanted number goes out in MouseWheelSignal, and zoom requests
 * return through ZoomSignal to SlotZoom. Drawing and mouse mapping share the zoom and the offsets,
 * which count unzoomed pixels from the lower left corner.
 */
#include "sectionkit/CSliceDrawerWidget.h"

#include <GL/gl.h>
#include <GL/freeglut.h>

#include <QtGui/QCursor>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>
#include <iostream>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "sectionkit/CFilterOperation.h"
#include "sectionkit/CSliceIterator.h"

namespace SectionKit {

namespace {

// A point of the slice in widget pixels. A huge spacing or zoom puts it far
// outside the widget, past what an int holds; it is held to a range where the
// drawing's own offsets (a tick's 12 pixels) cannot overflow, which is still
// far off screen.
int WidgetCoordinate(double v) {
    // The limit is 16777216, so 3e9 becomes that value, while 12.9 becomes 12. Two such
    // coordinates can still be added in an int, which PaintEllipse does for its centre.
    constexpr double kLimit = 1 << 24;
    if (!(v > -kLimit)) return -(1 << 24);  // a NaN too
    if (v > kLimit) return 1 << 24;
    return static_cast<int>(v);
}

}  // namespace

float StVoxelValue::AsFloat(int part) const {
    float f = 0.0f;
    std::memcpy(&f, value + (part ? 4 : 0), sizeof f);
    return f;
}

std::uint32_t StVoxelValue::AsUInt() const {
    std::uint32_t v = 0;
    std::memcpy(&v, value, sizeof v);
    return v;
}

namespace {

// freeglut ends the program when a bitmap character is drawn before glutInit, so PaintText asks
// here first. This query itself is allowed before initialisation.
bool GlutReady() {
    return glutGet(GLUT_INIT_STATE) != 0;
}

// The two symbols, drawn once per drawer and stored bottom row first for
// glDrawPixels.
QImage MakeFilterSymbol() {
    QImage img(22, 22, QImage::Format_RGBA8888);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(160, 160, 160), 2));
    p.setBrush(QColor(110, 110, 110, 200));
    const QPointF funnel[] = {{2, 3}, {20, 3}, {13, 11}, {13, 19}, {9, 19}, {9, 11}};
    p.drawPolygon(funnel, 6);
    p.end();
    return img.mirrored();
}

QImage MakeFocusSymbol() {
    QImage img(16, 15, QImage::Format_RGBA8888);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 140, 0));
    p.drawEllipse(QRectF(1, 1, 13, 13));
    p.setBrush(QColor(255, 220, 150));
    p.drawEllipse(QRectF(5, 5, 5, 5));
    p.end();
    return img.mirrored();
}

void Line(float x1, float y1, float x2, float y2) {
    glVertex2f(x1, y1);
    glVertex2f(x2, y2);
}

}  // namespace

float ScaleTickDistance(double spacing) {
    double s = spacing;
    // A spacing that is not a positive normal finite number counts as 1: an
    // infinite one would give a tick distance of 0, which no power of ten
    // brings into range.
    if (!(s >= DBL_MIN) || !std::isfinite(s)) s = 1.0;
    // t starts as the pixels that one metre covers and is moved by powers of ten until it lies
    // above 20 and at most at 200. A spacing of 0.003 gives 333.3, then 3333.3, 333.3 and 33.3,
    // the pixels of 0.1 m. For a huge spacing the float quotient would be 0, hence the fallback to
    // 1.
    float t = static_cast<float>(1.0 / s);
    if (!std::isfinite(t) || !(t > 0.0f)) t = 1.0f;
    do {
        t *= 10.0f;
    } while (t < 200.0f);
    while (t > 200.0f) t /= 10.0f;
    return t;
}

CSliceDrawerWidget::CSliceDrawerWidget(QWidget* parent, const char* name)
    : QOpenGLWidget(parent), m_nGlPixelFormat(GL_LUMINANCE) {
    qRegisterMetaType<SectionKit::StVoxelValue>("SectionKit::StVoxelValue");
    setObjectName(QString::fromUtf8(name ? name : ""));
    setFormat(GlFormat());
    m_filterSymbol = MakeFilterSymbol();
    m_focusSymbol = MakeFocusSymbol();
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    setUpdatesEnabled(true);
    setMouseTracking(false);
    // Wheel and keys do not zoom directly; they emit ZoomSignal, which comes back through this
    // connection. Others can connect to the same signal and so follow this drawer.
    connect(this, &CSliceDrawerWidget::ZoomSignal, this, &CSliceDrawerWidget::SlotZoom);
}

CSliceDrawerWidget::~CSliceDrawerWidget() = default;

QSurfaceFormat CSliceDrawerWidget::GlFormat() {
    QSurfaceFormat f;
    f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    f.setDepthBufferSize(24);
    f.setRedBufferSize(8);
    f.setGreenBufferSize(8);
    f.setBlueBufferSize(8);
    f.setAlphaBufferSize(8);
    f.setRenderableType(QSurfaceFormat::OpenGL);
    // The drawing uses glBegin, glRasterPos and glDrawPixels, which a core profile no longer has.
    f.setProfile(QSurfaceFormat::CompatibilityProfile);
    return f;
}

// Needs m_pIterator, so DrawSlice sets that first. Floats of 4 bytes and complex values of 8 are
// reported as bytes, so the data drawn for them has to be bytes per component. Eight bytes without
// the complex type, or another width such as 3, throw. A null type leaves the width to decide, and
// 4 bytes then mean GL_UNSIGNED_INT.
unsigned int CSliceDrawerWidget::GetPixelSizeFormat(const void* typePtr) const {
    const CSliceIterator& it = *m_pIterator;
    const unsigned short bpp = it.GetBytesPerPixel();
    const TELV::IImage::CType* type = static_cast<const TELV::IImage::CType*>(typePtr);
    switch (bpp) {
    case 1:
        return GL_UNSIGNED_BYTE;
    case 2:
        return GL_UNSIGNED_SHORT;
    case 4:
        return (type && *type == TELV::IMAGE_GREY_F) ? GL_UNSIGNED_BYTE : GL_UNSIGNED_INT;
    case 8:
        if (type && *type == TELV::IMAGE_COMPLEX_F) return GL_UNSIGNED_BYTE;
        break;
    default:
        break;
    }
    throw TELV::CException("CSliceDrawerWidget::GetPixelSizeFormat()", "Unknown/unsupported pixel format.", nullptr);
}

// Takes over a new iterator and reads its slice 0. Just the pointer is kept, and painting, mouse
// handling and export use it later, so the iterator must live as long as the drawer works with it.
// Neither this nor SlotDrawSlice schedules a paint; the caller does that.
void CSliceDrawerWidget::DrawSlice(CSliceIterator* it) {
    if (it == nullptr) throw TELV::CException("CSliceIterator::DrawSlice", "no valid slice iterator", nullptr);
    m_pIterator = it;
    m_bRenderingEnabled = true;
    m_cHorizontalAxis = it->Plane()[1];
    m_cVerticalAxis = it->Plane()[0];
    // Disc iterators carry no pixel type: their width alone decides.
    m_nGlDataType = GetPixelSizeFormat(it->HasType() ? &it->GetType() : nullptr);
    m_nSlice = 0;
    SlotDrawSlice(0);
}

// Copies slice n into m_slice and marks the filter result as stale. When the read throws, m_slice
// and m_nSlice keep their old values but rendering is switched off, so paintGL leaves the slice
// out until a later read succeeds.
void CSliceDrawerWidget::SlotDrawSlice(unsigned int n) {
    if (m_pIterator == nullptr) return;
    try {
        m_slice = (*m_pIterator)[n];
    } catch (const TELV::CException& e) {
        std::cerr << "TELV::EXCEPTION: " << e.formattedWhat() << std::endl;
        m_bRenderingEnabled = false;
        return;
    }
    m_nSlice = n;
    m_bRenderingEnabled = true;
    m_bFilterDirty = true;
}

// Keeps the pointer without copying the filter, so the filter has to outlive its use here. Null is
// ignored; ResetFilter is the way to switch filtering off. The pixel format follows the filter,
// because its output may have three components where the raw slice has one.
void CSliceDrawerWidget::SetFilterOperation(CFilterOperation* filter) {
    if (filter == nullptr) return;
    m_pFilter = filter;
    m_bFilterActive = true;
    m_bFilterDirty = true;
    m_nGlPixelFormat = static_cast<unsigned int>(filter->GlPixelFormat());
    update();
}

void CSliceDrawerWidget::ResetFilter() {
    m_bFilterActive = false;
    m_bFilterDirty = false;
    m_nGlPixelFormat = GL_LUMINANCE;
}

void CSliceDrawerWidget::ResetWidget() {
    m_offsets = COffsets();
    m_fZoomX = m_fZoomY = 1.0f;
    m_nSlice = 0;
    m_bHelpLineX = m_bHelpLineY = false;
    m_bRect = m_bEllipse = false;
    m_nHelpLineX = m_nHelpLineY = 0;
    m_bFilterActive = false;
    m_bFilterDirty = false;
    m_bRenderingEnabled = false;
    m_nGlPixelFormat = GL_LUMINANCE;
}

void CSliceDrawerWidget::RestoreWidget() {
    m_offsets = COffsets();
    m_fZoomX = m_fZoomY = 1.0f;
    // Just the view turns black: m_backgroundColor stays, so GetSettings still reports the chosen
    // colour. ResetGlState applies m_clearColor on each paint.
    m_clearColor = Qt::black;
    if (context() != nullptr) {
        makeCurrent();
        glClearColor(0, 0, 0, 1);
        doneCurrent();
    }
    update();
}

void CSliceDrawerWidget::SetBackgroundColor(const QColor& color) {
    m_backgroundColor = color;
    m_clearColor = color;
    if (context() != nullptr) {
        makeCurrent();
        glClearColor(color.redF(), color.greenF(), color.blueF(), color.alphaF());
        glClear(GL_COLOR_BUFFER_BIT);
        doneCurrent();
    }
}

void CSliceDrawerWidget::SlotDrawScale(bool on) {
    m_bDrawScale = on;
    update();
}

void CSliceDrawerWidget::SetDrawAxisLabels(bool on) {
    m_bDrawAxisLabels = on;
    // The colours depend on the iterator's class, so without an iterator they stay as they are,
    // and a call has to follow DrawSlice to set them. For an XY iterator the vertical arrow is
    // then drawn red and the horizontal one green.
    if (!on || m_pIterator == nullptr) return;
    auto set = [](float* c, float r, float g, float b) { c[0] = r, c[1] = g, c[2] = b; };
    if (dynamic_cast<CMemSliceIteratorXY*>(m_pIterator)) {
        set(m_helpLineXColor, 1, 0, 0);
        set(m_helpLineYColor, 0, 1, 0);
    } else if (dynamic_cast<CMemSliceIteratorXZ*>(m_pIterator)) {
        set(m_helpLineXColor, 1, 0, 0);
        set(m_helpLineYColor, 0, 0, 1);
    } else {
        set(m_helpLineXColor, 0, 1, 0);
        set(m_helpLineYColor, 0, 0, 1);
    }
}

void CSliceDrawerWidget::DrawHelpLineX(unsigned int index, float r, float g, float b) {
    m_nHelpLineX = index;
    m_helpLineXColor[0] = r, m_helpLineXColor[1] = g, m_helpLineXColor[2] = b;
    m_bHelpLineX = true;
    update();
}

void CSliceDrawerWidget::DrawHelpLineY(unsigned int index, float r, float g, float b) {
    m_nHelpLineY = index;
    m_helpLineYColor[0] = r, m_helpLineYColor[1] = g, m_helpLineYColor[2] = b;
    m_bHelpLineY = true;
    update();
}

void CSliceDrawerWidget::DrawRect(int x1, int y1, int x2, int y2, QString s1, QString s2, QString s3, QString s4,
                                  float r, float g, float b, float a, bool filled) {
    // Stores the region for paintGL, which draws it on the next paint; the caller has to schedule
    // that. DrawEllipse uses the same m_pRect, so the two replace each other. Rows are counted
    // from the top edge of the slice, as DrawMarkedRegion shows.
    m_pRect = std::make_unique<StRect>(StRect{x1, y1, x2, y2, s1, s2, s3, s4, r, g, b, a});
    m_bRect = true;
    m_bEllipse = false;
    m_bFilledRect = filled;
}

void CSliceDrawerWidget::DrawEllipse(int x1, int y1, int x2, int y2, QString s1, QString s2, QString s3, QString s4,
                                     float r, float g, float b, float a, bool filled) {
    m_pRect = std::make_unique<StRect>(StRect{x1, y1, x2, y2, s1, s2, s3, s4, r, g, b, a});
    m_bRect = false;
    m_bEllipse = true;
    m_bFilledRect = filled;
}

unsigned int CSliceDrawerWidget::MaxSize() const {
    return m_pIterator ? m_pIterator->Size() : 0;
}

void CSliceDrawerWidget::Update() {
    update();
    repaint();
}

// ---------------------------------------------------------------- zoom, pan

void CSliceDrawerWidget::SetZoomValue(float z) {
    z = std::clamp(z, 0.01f, 100.0f);
    const float oldZoomX = m_fZoomX;
    const float oldZoomY = m_fZoomY;
    // Offsets are in pixels before zooming, so they shrink as the zoom grows and the slice's lower
    // left corner stays put: 40 at zoom 1 becomes 20 at zoom 2, both 40 pixels on screen. paintGL
    // cuts the offset to a whole number as well.
    m_offsets.xNew = static_cast<float>(static_cast<int>(m_offsets.xNew)) * oldZoomX / z;
    m_offsets.yNew = static_cast<float>(static_cast<int>(m_offsets.yNew)) * oldZoomY / z;
    m_offsets.xOld = m_offsets.xNew;
    m_offsets.yOld = m_offsets.yNew;
    m_fZoomX = m_fZoomY = z;
    const double before = std::floor(oldZoomX * 100.0 + 0.5);
    const double after = std::floor(z * 100.0 + 0.5);
    if (before != after) emit ZoomSignalPercent(static_cast<int>(after));
    update();
}

void CSliceDrawerWidget::SlotSetZoomPercent(int p) {
    SetZoomValue(static_cast<float>(p) / 100.0f);
}

void CSliceDrawerWidget::SlotZoom100Percent() {
    SetZoomValue(1.0f);
    // Has to follow SetZoomValue, which computes new offsets from the old ones.
    m_offsets = COffsets();
    update();
}

// Modes 0 and 1 fit the slice and go back to 100 percent, without using d; 3 and 4 zoom in and out
// by d. Other numbers do nothing.
void CSliceDrawerWidget::SlotZoom(int mode, float d) {
    switch (mode) {
    case 0:
        SlotShowEntireSlice();
        break;
    case 1:
        SlotZoom100Percent();
        break;
    case 3:
        ZoomIn(d);
        break;
    case 4:
        ZoomOut(d);
        break;
    default:
        break;
    }
}

void CSliceDrawerWidget::SlotShowEntireSlice() {
    if (m_pIterator == nullptr) return;
    const TELV::CSize dims = m_pIterator->SliceDims();
    const int a = WidgetCoordinate(static_cast<double>(dims.x) * m_pIterator->GetSpacingX());
    const int b = WidgetCoordinate(static_cast<double>(dims.y) * m_pIterator->GetSpacingY());
    // A widget that has no size yet (hidden, not laid out) has nothing to fit into.
    if (width() <= 0 || height() <= 0) return;
    // The smaller widget side must hold the larger slice side plus 10, which fits both directions.
    // A slice of 200 x 200 in a widget of 520 x 420 gets zoom 420 / 210 = 2 and offsets (520 -
    // 400) / 4 = 30 and (420 - 400) / 4 = 5, which are borders of 60 and 10 pixels on screen.
    const float zoom = static_cast<float>(std::min(width(), height()) / (std::max(a, b) + 10.0));
    SetZoomValue(zoom);
    m_offsets.xNew = m_offsets.xOld = (width() - a * zoom) / (2 * zoom);
    m_offsets.yNew = m_offsets.yOld = (height() - b * zoom) / (2 * zoom);
    update();
}

void CSliceDrawerWidget::SlotMoveImage(float x, float y) {
    m_offsets.xNew = m_offsets.xOld = x;
    m_offsets.yNew = m_offsets.yOld = y;
    update();
}

// ---------------------------------------------------------------- settings

void CSliceDrawerWidget::GetSettings(TELV::CValueMap& map) const {
    map.SetEntry("slice", new TELV::CValueLong(static_cast<std::int32_t>(m_nSlice)));
    map.SetEntry("zoom", new TELV::CValueDouble(m_fZoomX));
    auto* color = new TELV::CValueMap;
    color->SetEntry("r", new TELV::CValueLong(m_backgroundColor.red()));
    color->SetEntry("g", new TELV::CValueLong(m_backgroundColor.green()));
    color->SetEntry("b", new TELV::CValueLong(m_backgroundColor.blue()));
    map.SetEntry("backgroundcolor", color);
    map.SetEntry("drawscale", new TELV::CValueBool(m_bDrawScale));
    auto* offset = new TELV::CValueMap;
    offset->SetEntry("XNew", new TELV::CValueDouble(m_offsets.xNew));
    offset->SetEntry("YNew", new TELV::CValueDouble(m_offsets.yNew));
    offset->SetEntry("XOld", new TELV::CValueDouble(m_offsets.xOld));
    offset->SetEntry("YOld", new TELV::CValueDouble(m_offsets.yOld));
    map.SetEntry("offset", offset);
}

void CSliceDrawerWidget::SetSettings(const TELV::CValueMap& map) {
    const TELV::CValueMap& color = *map.Entry("backgroundcolor", true)->Map();
    const QColor bg(color.EntryLong("r"), color.EntryLong("g"), color.EntryLong("b"));
    const std::int32_t stored = map.EntryLong("slice");
    const unsigned int count = MaxSize();
    std::int64_t slice = stored;
    // An index at or past the end becomes the last slice: 80 of 50 gives 49. Read as unsigned, -1
    // is past the end too. With no slices, count - 1 is -1, which is then raised to 0.
    if (static_cast<std::uint32_t>(stored) >= count) slice = static_cast<std::int64_t>(count) - 1;
    if (slice < 0) slice = 0;
    const bool drawScale = map.EntryBool("drawscale");
    m_bDrawScale = drawScale;
    SetBackgroundColor(bg);
    SlotDrawSlice(static_cast<unsigned int>(slice));
    // The zoom comes before the offsets, because SetZoomValue rescales the current ones and would
    // spoil the stored values.
    SetZoomValue(static_cast<float>(map.EntryDouble("zoom")));
    const TELV::CValueMap& offset = *map.Entry("offset", true)->Map();
    m_offsets.xNew = static_cast<float>(offset.EntryDouble("XNew"));
    m_offsets.yNew = static_cast<float>(offset.EntryDouble("YNew"));
    m_offsets.xOld = static_cast<float>(offset.EntryDouble("XOld"));
    m_offsets.yOld = static_cast<float>(offset.EntryDouble("YOld"));
    update();
}

// ---------------------------------------------------------------- OpenGL

void CSliceDrawerWidget::initializeGL() {
    TELV::CCriticalSectionGuard guard(m_lock);
    m_clearColor = m_backgroundColor;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Slice rows lie end to end in their buffer. OpenGL's default of 4 would expect each row to
    // start at a multiple of four bytes and would skew a slice 201 bytes wide.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glClearColor(m_backgroundColor.redF(), m_backgroundColor.greenF(), m_backgroundColor.blueF(),
                 m_backgroundColor.alphaF());
    glShadeModel(GL_FLAT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void CSliceDrawerWidget::resizeGL(int w, int h) {
    TELV::CCriticalSectionGuard guard(m_lock);
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, 0, h, -1, 1);
    glMatrixMode(GL_MODELVIEW);
}

void CSliceDrawerWidget::PaintText(int x, int y, const QString& text) {
    if (!GlutReady()) return;
    // glRasterPos2i takes over the current colour, so a caller sets glColor before calling. Each
    // character moves the raster position on by its width; codes above 255 are passed as 0.
    glRasterPos2i(x, y);
    for (const QChar c : text) {
        const unsigned code = c.unicode();
        glutBitmapCharacter(GLUT_BITMAP_HELVETICA_12, code > 255 ? 0 : static_cast<int>(code));
    }
}

void CSliceDrawerWidget::DrawSymbol(const QImage& symbol, int x, int y) {
    // Drawing the slice leaves its own pixel zoom behind. The symbol needs 1, and the pushed
    // attributes bring back zoom and raster position afterwards.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_PIXEL_MODE_BIT | GL_CURRENT_BIT);
    glPixelZoom(1.0f, 1.0f);
    glRasterPos2i(x, y);
    glDrawPixels(symbol.width(), symbol.height(), GL_RGBA, GL_UNSIGNED_BYTE, symbol.constBits());
    glPopAttrib();
}

// Paints in layers, later ones covering earlier ones: slice, filter symbol, help lines and marked
// region, then arrows, focus symbol and scale. The last three do not depend on a slice having been
// read.
void CSliceDrawerWidget::paintGL() {
    TELV::CCriticalSectionGuard guard(m_lock);
    const int w = width();
    const int h = height();
    ResetGlState(w, h);

    const float zx = m_fZoomX;
    const float zy = m_fZoomY;
    const float ox = m_offsets.xNew;
    const float oy = m_offsets.yNew;
    if (m_bRenderingEnabled && m_pIterator != nullptr) {
        const double ah = m_pIterator->GetSpacingX();
        const double av = m_pIterator->GetSpacingY();
        const TELV::CSize dims = m_pIterator->SliceDims();
        const float ix = static_cast<float>(static_cast<int>(ox)) * zx;
        const float iy = static_cast<float>(static_cast<int>(oy)) * zy;
        // A raster position set outside the view is invalid, and glDrawPixels then draws nothing.
        // The position is therefore set at the corner of the view, and an empty glBitmap moves it
        // by ix, iy, which may be negative when the slice is panned partly out of sight.
        glRasterPos2i(0, 0);
        glPixelZoom(static_cast<float>(zx * ah), static_cast<float>(zy * av));
        glBitmap(0, 0, 0, 0, ix, iy, nullptr);
        DrawSlicePixels(dims);
        if (m_bFilterActive) DrawSymbol(m_filterSymbol, w - 25, 5);
        DrawHelpLines(dims, ix, iy);
        if (m_pRect && (m_bRect || m_bEllipse)) DrawMarkedRegion(dims);
    }

    DrawAxisArrows();
    if (m_bFocusFlag) DrawSymbol(m_focusSymbol, 3, 5);
    if (m_bDrawScale) PaintScale();
    glFlush();
}

// What the drawing relies on, set again on every paint: a QPainter of the
// previous paint may have changed the state. The view is cleared.
void CSliceDrawerWidget::ResetGlState(int w, int h) {
    glViewport(0, 0, static_cast<GLsizei>(w * devicePixelRatioF()), static_cast<GLsizei>(h * devicePixelRatioF()));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, 0, h, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glClearColor(m_clearColor.redF(), m_clearColor.greenF(), m_clearColor.blueF(), m_clearColor.alphaF());
    glClear(GL_COLOR_BUFFER_BIT);
}

// The slice's pixels at the raster position, through the filter when one is
// active (applied again when the slice changed).
void CSliceDrawerWidget::DrawSlicePixels(const TELV::CSize& dims) {
    // The raw slice stays in m_slice and the filter works on a copy, so it can be applied afresh
    // without reading again. A change of settings inside the filter is not noticed here;
    // SetFilterOperation or SlotDrawSlice marks the result as stale.
    if (m_bFilterActive && m_bFilterDirty && m_pFilter != nullptr) {
        m_filteredSlice = m_slice;
        try {
            m_pFilter->SetIterator(m_pIterator);
            m_pFilter->ApplyFilter(m_filteredSlice, m_pIterator->GetBytesPerPixel());
        } catch (const TELV::CException& e) {
            std::cerr << "TELV::EXCEPTION:" << e.formattedWhat() << std::endl;
        }
    }
    // Cleared even when the filter threw, so that a failing filter does not run again on each
    // repaint.
    m_bFilterDirty = false;
    const std::vector<unsigned char>& pixels = (m_bFilterActive && m_pFilter) ? m_filteredSlice : m_slice;
    // Never hand OpenGL fewer bytes than the slice needs (a filter that
    // failed half-way, a slice that could not be read).
    std::uint64_t need = static_cast<std::uint64_t>(dims.x) * static_cast<std::uint64_t>(dims.y);
    const unsigned comps = m_nGlPixelFormat == GL_RGB ? 3u : 1u;
    const unsigned bytes = m_nGlDataType == GL_UNSIGNED_SHORT ? 2u : m_nGlDataType == GL_UNSIGNED_INT ? 4u : 1u;
    // A 200 x 100 slice needs 60000 bytes as 8-bit RGB and 40000 as 16-bit luminance; with fewer,
    // nothing is drawn.
    need *= comps * bytes;
    if (dims.x > 0 && dims.y > 0 && pixels.size() >= need)
        glDrawPixels(static_cast<GLsizei>(dims.x), static_cast<GLsizei>(dims.y), m_nGlPixelFormat, m_nGlDataType,
                     pixels.data());
}

// The help lines across the slice (whose corner is at ix, iy) with the row
// and column they mark.
void CSliceDrawerWidget::DrawHelpLines(const TELV::CSize& dims, float ix, float iy) {
    const float zx = m_fZoomX;
    const float zy = m_fZoomY;
    const float ox = m_offsets.xNew;
    const float oy = m_offsets.yNew;
    const double ah = m_pIterator->GetSpacingX();
    const double av = m_pIterator->GetSpacingY();
    if (m_bHelpLineX) {
        const int y = WidgetCoordinate(WidgetCoordinate((oy / av + m_nHelpLineY) * av) * zy);
        glColor3fv(m_helpLineXColor);
        glBegin(GL_LINES);
        Line(ix, y, static_cast<float>(dims.x * zx * ah + ix), y);
        glEnd();
        const QString digits = QString::number(m_nHelpLineY);
        const int n = digits.size();
        for (int i = 0; i < n; ++i) PaintText(static_cast<int>(ix - (n - i) * 10), y + 2, digits.mid(i, 1));
    }
    if (m_bHelpLineY) {
        const int x = WidgetCoordinate(WidgetCoordinate((ox / ah + m_nHelpLineX) * ah) * zx);
        glColor3fv(m_helpLineYColor);
        glBegin(GL_LINES);
        Line(x, iy, x, static_cast<float>(dims.y * zy * av + iy));
        glEnd();
        const QString digits = QString::number(m_nHelpLineX);
        for (int i = 0; i < digits.size(); ++i) PaintText(x + i * 10, static_cast<int>(iy - 12), digits.mid(i, 1));
    }
}

// The marked rectangle or ellipse with its ticks.
void CSliceDrawerWidget::DrawMarkedRegion(const TELV::CSize& dims) {
    const float zx = m_fZoomX;
    const float zy = m_fZoomY;
    const float ox = m_offsets.xNew;
    const float oy = m_offsets.yNew;
    const double ah = m_pIterator->GetSpacingX();
    const double av = m_pIterator->GetSpacingY();
    const StRect& r = *m_pRect;
    const int x1 = WidgetCoordinate((r.x1 * ah + ox) * zx);
    const int x2 = WidgetCoordinate((r.x2 * ah + ox) * zx);
    // Region rows count from the top, OpenGL's y from the bottom, hence dims.y - r.y1: row 20 of
    // 100 at spacing 1, offset 0 and zoom 2 lies at 160.
    const int y1 = WidgetCoordinate(((dims.y - r.y1) * av + oy) * zy);
    const int y2 = WidgetCoordinate(((dims.y - r.y2) * av + oy) * zy);
    if (m_bRect)
        PaintRectangle(x1, y1, x2, y2, m_bFilledRect);
    else
        PaintEllipse(x1, y1, x2, y2, m_bFilledRect);
    PaintTicks(x1, y1, x2, y2);
}

// The two axis arrows in the lower left corner, labelled (in the help
// lines' colours) when help lines or axis labels are on, else grey.
void CSliceDrawerWidget::DrawAxisArrows() {
    glEnable(GL_LINE_SMOOTH);
    if (m_bHelpLineX || m_bDrawAxisLabels) {
        glColor3fv(m_helpLineYColor);
        PaintText(60, 5, QString(QChar(m_cHorizontalAxis)));
    } else {
        glColor3f(0.6f, 0.6f, 0.6f);
    }
    glBegin(GL_LINES);
    Line(10, 10, 50, 10);
    Line(50, 10, 45, 5);
    Line(50, 10, 45, 15);
    glEnd();
    if (m_bHelpLineY || m_bDrawAxisLabels) {
        glColor3fv(m_helpLineXColor);
        PaintText(7, 60, QString(QChar(m_cVerticalAxis)));
    } else {
        glColor3f(0.6f, 0.6f, 0.6f);
    }
    glBegin(GL_LINES);
    Line(10, 10, 10, 50);
    Line(10, 50, 5, 45);
    Line(10, 50, 15, 45);
    glEnd();
    glDisable(GL_LINE_SMOOTH);
}

void CSliceDrawerWidget::PaintRectangle(int x1, int y1, int x2, int y2, bool filled) {
    const StRect& r = *m_pRect;
    glColor4f(r.r, r.g, r.b, r.a);
    if (filled) {
        glBegin(GL_QUADS);
        glVertex2i(x1, y1);
        glVertex2i(x2, y1);
        glVertex2i(x2, y2);
        glVertex2i(x1, y2);
        glEnd();
    } else {
        glEnable(GL_LINE_STIPPLE);
        // Of each 16 pixels along the line the pattern draws 7 and leaves 9 out. The stipple is
        // switched off again below, since later lines would be dashed too.
        glLineStipple(1, 0x007F);
        glBegin(GL_LINE_LOOP);
        glVertex2i(x1, y1);
        glVertex2i(x2, y1);
        glVertex2i(x2, y2);
        glVertex2i(x1, y2);
        glEnd();
        glDisable(GL_LINE_STIPPLE);
    }
}

void CSliceDrawerWidget::PaintEllipse(int x1, int y1, int x2, int y2, bool filled) {
    const StRect& r = *m_pRect;
    glColor4f(r.r, r.g, r.b, r.a);
    const int cx = (x1 + x2) / 2;
    const int cy = (y1 + y2) / 2;
    const double rx = (x2 - x1) * 0.5;
    const double ry = (y2 - y1) * 0.5;
    const double step = 2.0 * M_PI / 36.0;
    if (filled) {
        glBegin(GL_TRIANGLE_FAN);
        glVertex2i(cx, cy);
        // Steps of 10 degrees; the point for i = 36 repeats the first one and closes the fan. A
        // radius is negative when the second corner lies left of or below the first, which still
        // gives the same ellipse.
        for (int i = 0; i <= 36; ++i) glVertex2d(cx + rx * std::cos(i * step), cy + ry * std::sin(i * step));
        glEnd();
    } else {
        glBegin(GL_LINES);
        for (int i = 0; i < 36; ++i) {
            glVertex2d(cx + rx * std::cos(i * step), cy + ry * std::sin(i * step));
            glVertex2d(cx + rx * std::cos((i + 1) * step), cy + ry * std::sin((i + 1) * step));
        }
        glEnd();
    }
}

void CSliceDrawerWidget::PaintTicks(int x1, int y1, int x2, int y2) {
    glColor3f(1, 1, 0);
    glBegin(GL_LINES);
    // Each of the two corners gets two ticks of 10 pixels that start 2 pixels away and point out
    // of the region. Which way is out depends on where the other corner lies, so both orders of
    // the corners are handled.
    if (x2 < x1)
        Line(x1 + 12, y1, x1 + 2, y1);
    else
        Line(x1 - 12, y1, x1 - 2, y1);
    if (y2 < y1)
        Line(x1, y1 + 12, x1, y1 + 2);
    else
        Line(x1, y1 - 12, x1, y1 - 2);
    if (x2 >= x1)
        Line(x2 + 12, y2, x2 + 2, y2);
    else
        Line(x2 - 12, y2, x2 - 2, y2);
    if (y2 < y1)
        Line(x2, y2 - 12, x2, y2 - 2);
    else
        Line(x2, y2 + 12, x2, y2 + 2);
    glEnd();
    const StRect& r = *m_pRect;
    glColor3f(1, 0, 0);
    // pos gives the place of character i out of n, at 10 pixels per character. A label that has to
    // end beside the region needs n to start far enough left: two characters of s2 go to x1 - 34
    // and x1 - 24.
    auto label = [this](const QString& s, auto pos) {
        for (int i = 0; i < s.size(); ++i) {
            const QPoint p = pos(i, static_cast<int>(s.size()));
            PaintText(p.x(), p.y(), s.mid(i, 1));
        }
    };
    if (x2 >= x1)
        label(r.s2, [&](int i, int n) { return QPoint(x1 + i * 10 - n * 10 - 14, y1); });
    else
        label(r.s2, [&](int i, int) { return QPoint(x1 + i * 10 + 14, y1); });
    if (y1 < y2)
        label(r.s1, [&](int i, int) { return QPoint(x1 + i * 10, y1 - 24); });
    else
        label(r.s1, [&](int i, int) { return QPoint(x1 + i * 10, y1 + 14); });
    if (x2 >= x1)
        label(r.s4, [&](int i, int) { return QPoint(x2 + i * 10 + 14, y2); });
    else
        label(r.s4, [&](int i, int n) { return QPoint(x2 + i * 10 - n * 10 - 14, y2); });
    if (y1 < y2)
        label(r.s3, [&](int i, int) { return QPoint(x2 + i * 10, y2 + 14); });
    else
        label(r.s3, [&](int i, int) { return QPoint(x2 + i * 10, y2 - 24); });
}

void CSliceDrawerWidget::PaintScale() {
    double s = 1.0;
    const TELV::CImage* image = m_pIterator ? m_pIterator->GetImagePtr() : nullptr;
    if (image == nullptr || !TELV::CZarnHeaderTools::GetSpacing(*image, s) || !(s >= DBL_MIN) || !std::isfinite(s))
        s = 1.0;
    const float t = ScaleTickDistance(s);
    glColor3f(1, 1, 0);
    glBegin(GL_LINES);
    Line(100, 10, 300, 10);
    // Tick distances grow with the zoom while the bar stays 200 pixels long. A spacing of 0.001
    // gives t = 100: at zoom 1 large ticks stand at 100, 200 and 300, at zoom 2 at 100 and 300.
    const float small = t * 0.1f * m_fZoomX;
    const float large = t * m_fZoomX;
    for (float x = 100; x <= 300; x += small) {
        Line(x, 10, x, 15);
        if (!(small > 0)) break;
    }
    for (float x = 100; x <= 300; x += large) {
        Line(x, 10, x, 20);
        if (!(large > 0)) break;
    }
    glEnd();
    std::string unit;
    const double length = TELV::CZarnHeaderTools::GetUnitSymbol(s * 200.0 / m_fZoomX, unit);
    const QString label =
        QStringLiteral("%1 %2").arg(QString::number(length, 'f', 1), QString::fromStdString(unit));
    // Text in the widget's font, as renderText drew it: the base line at the
    // window height of the point. The text is painted into a picture and
    // drawn as pixels.
    auto text = [this](int x, int y, const QString& s) {
        const QFontMetrics fm(font());
        const int w = std::max(1, fm.horizontalAdvance(s) + 2);
        const int h = std::max(1, fm.height());
        QImage img(w, h, QImage::Format_RGBA8888);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setFont(font());
        p.setPen(QColor(255, 255, 0));
        p.drawText(QPoint(1, fm.ascent()), s);
        p.end();
        const QImage gl = img.mirrored();
        glPushAttrib(GL_COLOR_BUFFER_BIT | GL_PIXEL_MODE_BIT | GL_CURRENT_BIT);
        glPixelZoom(1.0f, 1.0f);
        // The base line lies fm.descent() above the lower edge of the picture, so the picture
        // starts that much below y. Below 0 the raster position would be outside the view and the
        // text would vanish, hence the limit.
        glRasterPos2i(x, std::max(0, y - fm.descent()));
        glDrawPixels(gl.width(), gl.height(), GL_RGBA, GL_UNSIGNED_BYTE, gl.constBits());
        glPopAttrib();
    };
    text(90, 10, QStringLiteral("0"));
    text(310, 10, label);
}

// ---------------------------------------------------------------- input

void CSliceDrawerWidget::GetSliceCoordsFromMousePosition(int mx, int my, double& column, double& row) const {
    const double ah = m_pIterator ? m_pIterator->GetSpacingX() : 1.0;
    const double av = m_pIterator ? m_pIterator->GetSpacingY() : 1.0;
    // The inverse of the drawing: undo the zoom, then the offset, then the spacing. Qt's mouse y
    // runs downwards, so it is first turned round: at height 400, my = 100, zoom 2, offset 50 and
    // spacing 1 the row is 300 / 2 - 50 = 100. The results may lie outside the slice, which
    // HandleMove checks.
    column = (mx / m_fZoomX - m_offsets.xNew) / ah;
    row = ((height() - my) / m_fZoomY - m_offsets.yNew) / av;
}

void CSliceDrawerWidget::mousePressEvent(QMouseEvent* event) {
    emit MousePressSignal(event);
    const QPoint p = event->position().toPoint();
    // Called before m_bPanning is set, so that it reports the voxel under the cursor instead of
    // moving the slice.
    HandleMove(p.x(), p.y(), Qt::NoButton);
    if (event->button() == Qt::LeftButton) {
        setCursor(Qt::PointingHandCursor);
        m_bPanning = true;
        m_nPressX = p.x();
        m_nPressY = p.y();
        update();
    }
}

void CSliceDrawerWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_bPanning = false;
        m_offsets.xOld = m_offsets.xNew;
        m_offsets.yOld = m_offsets.yNew;
        setCursor(Qt::CrossCursor);
    }
}

void CSliceDrawerWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    HandleMove(p.x(), p.y(), event->buttons());
}

void CSliceDrawerWidget::HandleMove(int x, int y, Qt::MouseButtons) {
    if (m_bPanning) {
        // Measured from the press point each time, so the cut to whole pixels does not add up over
        // many moves: 25 pixels at zoom 2 move the offset by 12. The vertical part is subtracted
        // because mouse y runs downwards and the offset upwards.
        m_offsets.xNew = static_cast<float>(static_cast<int>((x - m_nPressX) / m_fZoomX)) + m_offsets.xOld;
        m_offsets.yNew = m_offsets.yOld - static_cast<float>(static_cast<int>((y - m_nPressY) / m_fZoomY));
        emit ImageMoveSignal(m_offsets.xNew, m_offsets.yNew);
        update();
        return;
    }
    if (!m_bRenderingEnabled || m_pIterator == nullptr) return;
    double column = 0, row = 0;
    GetSliceCoordsFromMousePosition(x, y, column, row);
    const TELV::CSize dims = m_pIterator->SliceDims();
    StVoxelValue voxel;
    // Tested on the doubles, since the cast below would turn a column of -0.5 into 0 and count it
    // as inside.
    if (column >= 0 && row >= 0 && column < static_cast<double>(dims.x) && row < static_cast<double>(dims.y)) {
        const std::uint32_t index =
            static_cast<std::uint32_t>(dims.x) * static_cast<std::uint32_t>(static_cast<int>(row)) +
            static_cast<std::uint32_t>(static_cast<int>(column));
        // The value comes from the iterator's own slice, not from the filtered copy, so the signal
        // reports raw data under a filter too.
        const std::vector<unsigned char>& raw = **m_pIterator;
        const unsigned short bpp = m_pIterator->GetBytesPerPixel();
        const std::type_info* element = m_pIterator->HasType() ? &m_pIterator->GetType().CppTypeInfo() : nullptr;
        const std::uint64_t at = static_cast<std::uint64_t>(index) * bpp;
        // In a slice 200 wide, row 3 and column 5 give index 605. With a buffer too short for it
        // the kind is still set, but no bytes are copied into the value.
        const bool inside = at + bpp <= raw.size();
        auto is = [&](const std::type_info& t) { return element != nullptr && *element == t; };
        if (is(typeid(std::uint8_t)) || is(typeid(std::uint16_t)) || is(typeid(std::uint32_t)) ||
            (element == nullptr && (bpp == 1 || bpp == 2 || bpp == 4))) {
            // kind tells the receiver how to read the value: 2 unsigned integer, 1 float, 0
            // complex, 3 no value. Narrow integers are widened to 32 bits here, so AsUInt fits the
            // three widths alike.
            voxel.kind = 2;
            std::uint32_t v = 0;
            if (inside) {
                if (bpp == 1) v = raw[at];
                if (bpp == 2) {
                    std::uint16_t s;
                    std::memcpy(&s, &raw[at], 2);
                    v = s;
                }
                if (bpp == 4) std::memcpy(&v, &raw[at], 4);
            }
            std::memcpy(voxel.value, &v, 4);
        } else if (is(typeid(float))) {
            voxel.kind = 1;
            if (inside) std::memcpy(voxel.value, &raw[at], 4);
        } else if (is(typeid(std::complex<float>))) {
            voxel.kind = 0;
            if (inside) std::memcpy(voxel.value, &raw[at], 8);
        } else {
            voxel.kind = 3;
        }
        emit MouseMoveSignal(static_cast<float>(column), static_cast<float>(row), voxel);
    } else {
        emit MouseMoveSignal(-1.0f, -1.0f, voxel);
    }
}

void CSliceDrawerWidget::SlotUpdateMousePosition() {
    const QPoint p = mapFromGlobal(QCursor::pos());
    HandleMove(p.x(), p.y(), Qt::NoButton);
}

void CSliceDrawerWidget::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        event->ignore();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods == Qt::NoModifier) {
        if (!hasFocus()) setFocus();
        // The slice is not changed here, just asked for. The number may be -1 or one past the end,
        // so the receiver must limit it before calling SlotDrawSlice.
        emit MouseWheelSignal(delta > 0 ? static_cast<int>(m_nSlice) + 1 : static_cast<int>(m_nSlice) - 1);
        event->accept();
    } else if (mods == Qt::ControlModifier) {
        emit ZoomSignal(delta > 0 ? 3 : 4, 0.1f);
        event->accept();
    } else {
        event->ignore();
    }
}

// Keys work as the wheel does, through signals, and the numbers sent are not limited either: Page
// Up on slice 5 of 8 asks for 15. Keys without a case go to the base class.
void CSliceDrawerWidget::keyPressEvent(QKeyEvent* event) {
    const int s = static_cast<int>(m_nSlice);
    switch (event->key()) {
    case Qt::Key_Plus:
        emit ZoomSignal(3, 0.1f);
        break;
    case Qt::Key_Comma:
        emit ZoomSignal(1, 0.0f);
        break;
    case Qt::Key_Minus:
        emit ZoomSignal(4, 0.1f);
        break;
    case Qt::Key_Period:
        emit ZoomSignal(0, 0.0f);
        break;
    case Qt::Key_Home:
        emit MouseWheelSignal(0);
        break;
    case Qt::Key_End:
        emit MouseWheelSignal(static_cast<int>(MaxSize()) - 1);
        break;
    case Qt::Key_Up:
        emit MouseWheelSignal(s + 1);
        break;
    case Qt::Key_Down:
        emit MouseWheelSignal(s - 1);
        break;
    case Qt::Key_PageUp:
        emit MouseWheelSignal(s + 10);
        break;
    case Qt::Key_PageDown:
        emit MouseWheelSignal(s - 10);
        break;
    default:
        QOpenGLWidget::keyPressEvent(event);
        break;
    }
}

void CSliceDrawerWidget::focusInEvent(QFocusEvent* event) {
    // With tracking on, moves arrive without a pressed button, so voxel values follow the cursor
    // while the widget has the focus. focusOutEvent undoes both settings.
    setMouseTracking(true);
    m_bFocusFlag = true;
    update();
    QOpenGLWidget::focusInEvent(event);
}

void CSliceDrawerWidget::focusOutEvent(QFocusEvent* event) {
    setMouseTracking(false);
    m_bFocusFlag = false;
    update();
    QOpenGLWidget::focusOutEvent(event);
}

}  // namespace SectionKit
