/*
 * Keeps the image, view and display settings that the concrete engines draw from, and draws the
 * bounding box, axes and clipping plane. SetImage derives spacing, labels, radius and histogram,
 * then builds textures if a context is live; otherwise InitializeGL does so later, so image and
 * context may come in either order. Most slots interrupt the host's refinement, store a value and
 * call Update(), and the value takes effect at the next drawing. Render reads the view direction
 * first, because slices and the view-aligned clipping plane depend on it.
 */
#include <GL/glew.h>
#include <GL/freeglut.h>

#include "wigpak_brickshade/Engines/CRenderEngine.h"

#include <cmath>
#include <limits>

#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "wigpak_brickshade/Gl/CGlUtilities.h"
#include "wigpak_brickshade/Gl/VectorHelpers.h"

namespace Kalo {

// A table is 256 entries of four bytes. The grey ramp gives entry 128 the value 128 in colour and
// alpha alike, about half opaque. As the four bytes of an entry are equal, the channel order does
// not matter here.
TTable DefaultTable(bool binaryFg) {
    TTable table(1024, 0);
    if (binaryFg) {
        // Bytes 4 to 7 are entry 1, the foreground value; every other entry, background 0
        // included, stays fully transparent.
        for (int c = 0; c < 4; ++c) table[4 + static_cast<std::size_t>(c)] = 200;
    } else {
        for (std::size_t i = 0; i < 256; ++i)
            for (std::size_t c = 0; c < 4; ++c) table[4 * i + c] = static_cast<unsigned char>(i);
    }
    return table;
}

void CountBytes(const TELV::CImage& image, THistogram& histogram) {
    histogram.assign(256, 0);
    const TELV::CSize& n = image.Size();
    const TELV::CSize& s = image.Stride();
    const unsigned char* base = image.Buffer().Ptr();
    for (std::int64_t z = 0; z < n.z; ++z)
        for (std::int64_t y = 0; y < n.y; ++y) {
            const unsigned char* row = base + z * s.z + y * s.y;
            // Densely packed rows skip the multiplication per voxel; other strides give the same
            // counts through the second loop.
            if (s.x == 1) {
                for (std::int64_t x = 0; x < n.x; ++x) ++histogram[row[x]];
            } else {
                for (std::int64_t x = 0; x < n.x; ++x) ++histogram[row[x * s.x]];
            }
        }
}

// The tests run from left to right, so MakeCurrent is not called on a null host or before
// InitializeGL. m_bOk reads this object's m_pHost, which must therefore be declared before it.
CRenderEngine::CGlScope::CGlScope(CRenderEngine& engine)
    : m_pHost(engine.m_pHost), m_bOk(engine.m_bGlLive && m_pHost && m_pHost->MakeCurrent()) {}

// Each successful MakeCurrent is paired with one DoneCurrent, also when scopes nest, as when
// CreateTextures installs its table inside the scope of SetImage.
CRenderEngine::CGlScope::~CGlScope() {
    if (m_bOk) m_pHost->DoneCurrent();
}

CRenderEngine::CRenderEngine(IRenderHost* host, int classification)
    : m_pHost(host), m_nClassification(static_cast<EnClassification>(classification)), m_aHistogram(256, 0) {}

CRenderEngine::~CRenderEngine() = default;

void CRenderEngine::Interrupt() {
    if (m_pHost) m_pHost->InterruptRefinement();
}

// Valid only after SetImage has taken an image: that call leaves either a CImage in m_pImage or a
// dense copy.
const TELV::CImage& CRenderEngine::Volume() const {
    if (const auto* image = dynamic_cast<const TELV::CImage*>(m_pImage)) return *image;
    return *m_pDenseCopy;
}

void CRenderEngine::FillHistogram() {
    CountBytes(Volume(), m_aHistogram);
    // Pre-classified mono textures hold spread values, so the counts move to the same places: with
    // 1 spread to 200, the count of bin 1 appears in bin 200. Adding instead of assigning keeps
    // the total right if two values share a target.
    if (m_nClassification != CLASSIFICATION_PRE_MONO) return;
    THistogram spread(256, 0);
    for (std::size_t v = 0; v < 256; ++v)
        spread[CGlUtilities::SpreadValue(static_cast<unsigned char>(v))] += m_aHistogram[v];
    m_aHistogram = spread;
}

void CRenderEngine::SetClassification(EnClassification classification) {
    if (classification == m_nClassification) return;
    m_nClassification = classification;
    // Without an image the new value is just stored; SetImage will use it for the histogram and
    // textures.
    if (!m_pImage) return;
    FillHistogram();
    CGlScope gl(*this);
    if (gl.Ok()) CreateTextures();
    Update();
}

void CRenderEngine::SetImage(TELV::IImage* image) {
    if (!image) return;
    // The image is not owned and is read again at every texture rebuild, so it must outlive its
    // use here.
    m_pImage = image;
    m_pDenseCopy.reset();
    if (!dynamic_cast<const TELV::CImage*>(image)) {
        // An image of another kind (paged): one dense copy through its access.
        m_pDenseCopy = std::make_unique<TELV::CImage>(image->Type(), image->Size());
        std::unique_ptr<const TELV::IImage::IAccess> access(image->CreateAccess(true));
        const TELV::CSize& n = image->Size();
        const TELV::CSize& s = access->Stride();
        const TELV::CSize& d = m_pDenseCopy->Stride();
        for (std::int64_t z = 0; z < n.z; ++z)
            for (std::int64_t y = 0; y < n.y; ++y)
                for (std::int64_t x = 0; x < n.x; ++x)
                    m_pDenseCopy->Buffer().Ptr()[x * d.x + y * d.y + z * d.z] =
                        access->Ptr()[x * s.x + y * s.y + z * s.z];
    }
    m_Size = image->Size();

    double spacing[3] = {1, 1, 1};
    const bool hasSpacing = TELV::CZarnHeaderTools::GetSpacing(*image, spacing[0], spacing[1], spacing[2]);
    // Written as a negated comparison so that NaN is caught too. Zero, negative and NaN spacings
    // become 1, which keeps the divisions by spacing[0] below valid.
    for (double& sp : spacing)
        if (!(sp >= std::numeric_limits<double>::min())) sp = 1;
    const std::int64_t extent[3] = {m_Size.x, m_Size.y, m_Size.z};
    for (int a = 0; a < 3; ++a) {
        if (hasSpacing) {
            std::string unit;
            const double v = TELV::CZarnHeaderTools::GetUnitSymbol(static_cast<double>(extent[a]) * spacing[a], unit);
            m_asAxisLabel[a] = QString("%1 %2").arg(v, 0, 'f', 2).arg(QString::fromStdString(unit));
            m_afUnitValue[a] = static_cast<float>(v);
        } else {
            m_asAxisLabel[a] = QString::number(extent[a]);
            m_afUnitValue[a] = 1;
        }
    }
    // Spacing is expressed relative to x: 0.5, 0.5, 2 becomes 1, 1, 4, so a step in z is drawn
    // four times as long as one in x.
    m_afSpacingRatio[0] = 1;
    m_afSpacingRatio[1] = static_cast<float>(spacing[1] / spacing[0]);
    m_afSpacingRatio[2] = static_cast<float>(spacing[2] / spacing[0]);
    // Half the diagonal in voxels plus 1, the size of the disc in DrawClippingPlane. A 100 x 100 x
    // 100 volume gives 86.6 + 1 = 87.6.
    m_fRadius = static_cast<float>(
                    std::sqrt(static_cast<double>(m_Size.x * m_Size.x + m_Size.y * m_Size.y + m_Size.z * m_Size.z) * 0.25)) +
                1;
    FillHistogram();
    CGlScope gl(*this);
    if (gl.Ok()) {
        InitGL();
        CreateTextures();
    }
}

void CRenderEngine::InitializeGL() {
    // Set before CreateTextures, whose table upload opens a CGlScope that fails while this flag is
    // false. The caller must already have made the context current.
    m_bGlLive = true;
    CreateGlResources();
    if (m_pImage) {
        InitGL();
        CreateTextures();
    }
}

// The caller provides the current context. Clearing m_bGlLive makes later scopes fail, so no GL
// call is tried on a lost context; m_pImage is kept, so another InitializeGL can rebuild the
// textures.
void CRenderEngine::ReleaseGL() {
    if (!m_bGlLive) return;
    FreeTextures();
    FreeGlResources();
    m_bReady = false;
    m_bGlLive = false;
}

void CRenderEngine::UpdateViewDirection() {
    if (!m_bReady) return;
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // OpenGL stores matrices by column, so elements 2, 6 and 10 form the third row: the eye's z
    // axis in object space, 0, 0, 1 for the identity. It is not normalised and keeps any zoom in
    // the matrix.
    m_afViewDir[0] = m[2], m_afViewDir[1] = m[6], m_afViewDir[2] = m[10];
}

void CRenderEngine::Render() {
    if (!m_bReady) return;
    UpdateViewDirection();
    RenderVolume(0, false);
    DrawBoundingBox(0);
    DrawAxis();
    DrawClippingPlane();
}

void CRenderEngine::SetBlendMode(EnBlendMode mode) {
    switch (mode) {
    case BLEND_NORMAL:
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case BLEND_MIP:
        glBlendEquation(GL_MAX);
        glBlendFunc(GL_SRC_COLOR, GL_DST_COLOR);
        break;
    case BLEND_XRAY:
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_ONE, GL_ONE);
        break;
    default: throw TELV::CException("CRenderEngine::SetBlendMode", "Unknown blend mode", nullptr);
    }
}

void CRenderEngine::SetClippingPlane(double a, double b, double c, double d) {
    m_adClipPlane[0] = a, m_adClipPlane[1] = b, m_adClipPlane[2] = c, m_adClipPlane[3] = d;
}

void CRenderEngine::SlotSetAlphaFunc(unsigned function, float reference) {
    Interrupt();
    m_eAlphaFunc = function;
    m_fAlphaRef = reference;
    Update();
}

void CRenderEngine::SlotBlendScaleChange(float scale) {
    Interrupt();
    m_fBlendScale = scale;
    Update();
}

void CRenderEngine::SlotSetBlendMode(EnBlendMode mode) {
    Interrupt();
    m_eBlendMode = mode;
    {
        // The inner block gives the context back before Update(). With a context SetBlendMode
        // rejects unknown modes; without one the range test throws the same exception.
        CGlScope gl(*this);
        if (gl.Ok())
            SetBlendMode(mode);
        else if (mode < BLEND_NORMAL || mode > BLEND_XRAY)
            throw TELV::CException("CRenderEngine::SetBlendMode", "Unknown blend mode", nullptr);
    }
    Update();
}

void CRenderEngine::SlotSetClippingPlane(double a, double b, double c, double d) {
    Interrupt();
    SetClippingPlane(a, b, c, d);
    Update();
}

void CRenderEngine::SlotSetClippingState(bool on) {
    Interrupt();
    m_bClipping = on;
    Update();
}

void CRenderEngine::SlotSetViewAlignedClipping(bool on) {
    Interrupt();
    m_bViewAlignedClipping = on;
    Update();
}

void CRenderEngine::SlotSetClippingPosition(int position) {
    Interrupt();
    m_fClipPosition = static_cast<float>(position);
    m_adClipPlane[3] = position;
    Update();
}

void CRenderEngine::SlotDrawBBox(bool on) {
    Interrupt();
    m_bDrawBBox = on;
    Update();
}

void CRenderEngine::SlotDrawScale(bool on) {
    Interrupt();
    m_bDrawScale = on;
    Update();
}

void CRenderEngine::SlotDrawAxis(bool on) {
    Interrupt();
    m_bDrawAxis = on;
    Update();
}

void CRenderEngine::SlotCompressedTextures(bool on) {
    m_bCompressedTextures = on;
    CGlScope gl(*this);
    // No Update() here: in C3dtRenderEngine the rebuild requests the repaint itself when it
    // installs the table.
    if (gl.Ok() && m_pImage) CreateTextures();
}

void CRenderEngine::SlotDrawRedGreen(bool on) {
    m_bDrawRedGreen = on;
    emit SignalDrawRedGreen(on);
}

void CRenderEngine::SlotDrawProxyGeometry(bool on) {
    Interrupt();
    m_bDrawProxyGeometry = on;
    emit SignalDrawProxyGeometry(on);
    Update();
}

void CRenderEngine::SlotAdjustClippingPlane(bool on) {
    Interrupt();
    m_bAdjustClippingPlane = on;
    Update();
}

void CRenderEngine::SlotDrawClippingPlane(bool on) {
    Interrupt();
    m_bDrawClippingPlane = on;
    Update();
}

// level scales the plane's offset and viewLevel the view direction. GL_CLIP_PLANE1 is left enabled
// when clipping is on, and the caller must disable it after drawing.
void CRenderEngine::ApplyClippingPlane(int level, int viewLevel) {
    if (!m_bClipping) return;
    const double s = std::ldexp(1.0, level);
    if (m_bViewAlignedClipping) {
        // Dividing by the level's scale and the zoom brings the matrix row back to unit length: at
        // viewLevel 1 and zoom 1.5, t is 3 and a row of 0, 0, 3 gives the normal 0, 0, -1. The
        // minus sign makes the plane cut away the side nearest the viewer.
        const double t = std::ldexp(1.0, viewLevel) * static_cast<double>(m_fZoom);
        for (int a = 0; a < 3; ++a) m_adClipPlane[a] = -static_cast<double>(m_afViewDir[a]) / t;
    }
    // Position 100 becomes 50 at level 1, where the volume has half as many voxels along an edge.
    m_adClipPlane[3] = static_cast<double>(m_fClipPosition) / s;
    glPushMatrix();
    glScalef(m_afSpacingRatio[0], m_afSpacingRatio[1], m_afSpacingRatio[2]);
    // OpenGL transforms the plane by the modelview matrix at the time of this call, so the matrix
    // can be popped right afterwards without moving it.
    glClipPlane(GL_CLIP_PLANE1, m_adClipPlane);
    glPopMatrix();
    glEnable(GL_CLIP_PLANE1);
}

// Starts from the number of voxels per unit and shifts it by powers of ten to the largest step not
// above the extent. With 512 voxels labelled 51.2, t runs 10, 100, 1000 and back to 100, which is
// 10 units.
float MajorTickSpacing(float extent, float unitValue) {
    float t = extent / unitValue;
    // Zero, negative, infinite or NaN ratios would upset the loops. The fallback is always
    // positive, since a zero step would keep the tick loops in DrawBoundingBox from ending.
    if (!(t > 0) || !std::isfinite(t) || !(extent > 0)) return extent > 0 ? extent : 1;
    while (t < extent) t *= 10;
    while (t > extent) t /= 10;
    return t;
}

namespace {

void Line(float x0, float y0, float z0, float x1, float y1, float z1) {
    glVertex3f(x0, y0, z0);
    glVertex3f(x1, y1, z1);
}

void Colour(const QColor& c) {
    glColor3ub(static_cast<GLubyte>(c.red()), static_cast<GLubyte>(c.green()), static_cast<GLubyte>(c.blue()));
}

}  // namespace

void CRenderEngine::DrawBoundingBox(int level) {
    if (!m_bReady || !m_bDrawBBox) return;
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // The box is built from the full-size extents, so its plane offset is not divided; the level
    // is needed just for the view scale.
    ApplyClippingPlane(0, level);
    Colour(m_pHost ? m_pHost->BBoxColor() : QColor(255, 255, 0));
    glPushMatrix();
    glScalef(m_afSpacingRatio[0], m_afSpacingRatio[1], m_afSpacingRatio[2]);
    // One voxel of margin on each side keeps the lines off the volume's faces: 100 voxels give a
    // half width of 51.
    const float hx = static_cast<float>(m_Size.x) * 0.5f + 1, hy = static_cast<float>(m_Size.y) * 0.5f + 1,
                hz = static_cast<float>(m_Size.z) * 0.5f + 1;
    glBegin(GL_QUADS);
    const float c[8][3] = {{-hx, -hy, -hz}, {hx, -hy, -hz}, {hx, hy, -hz}, {-hx, hy, -hz},
                           {-hx, -hy, hz},  {hx, -hy, hz},  {hx, hy, hz},  {-hx, hy, hz}};
    const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}};
    for (const auto& f : faces)
        for (int k : f) glVertex3fv(c[k]);
    glEnd();
    if (m_bDrawScale) {
        const float extent[3] = {static_cast<float>(m_Size.x), static_cast<float>(m_Size.y),
                                 static_cast<float>(m_Size.z)};
        float major[3];
        for (int a = 0; a < 3; ++a) major[a] = MajorTickSpacing(extent[a], m_afUnitValue[a]);
        glBegin(GL_LINES);
        // Ticks are counted from the start corner so that every tenth is a major one.
        int k = 0;
        // Positions are computed from k and not by repeated subtraction, so rounding errors do not
        // add up. A major step of 100 puts the small ticks 10 voxels apart.
        for (float x = hx; x > -hx; x = hx - static_cast<float>(++k) * major[0] / 10)
            k % 10 == 0 ? Line(x, hy, -hz, x, hy + 5, -hz - 5) : Line(x, hy, -hz, x, hy + 2.5f, -hz - 2.5f);
        k = 0;
        for (float y = hy; y > -hy; y = hy - static_cast<float>(++k) * major[1] / 10)
            k % 10 == 0 ? Line(hx, y, -hz, hx + 5, y, -hz - 5) : Line(hx, y, -hz, hx + 2.5f, y, -hz - 2.5f);
        k = 0;
        for (float z = -hz; z < hz; z = -hz + static_cast<float>(++k) * major[2] / 10)
            k % 10 == 0 ? Line(hx, hy, z, hx + 5, hy + 5, z) : Line(hx, hy, z, hx + 2.5f, hy + 2.5f, z);
        glEnd();
        Colour(m_pHost ? m_pHost->LabelColor() : QColor(255, 255, 255));
        // The zero stands at the corner where the ticks of the three axes start, and the axis
        // labels at their far ends.
        DrawText3D(hx + 10, hy + 10, -hz - 10, "0");
        DrawText3D(-hx, hy + 10, -hz - 10, m_asAxisLabel[0]);
        DrawText3D(hx + 10, -hy, -hz - 10, m_asAxisLabel[1]);
        DrawText3D(hx + 10, hy + 10, hz, m_asAxisLabel[2]);
    }
    glPopMatrix();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_CLIP_PLANE1);
}

void CRenderEngine::DrawAxis() {
    if (!m_bReady || !m_bDrawAxis) return;
    // Spacing is multiplied into the end points and not applied with glScalef, so the cones keep
    // their shape.
    const float ends[3][3] = {{static_cast<float>(m_Size.x) * m_afSpacingRatio[0], 0, 0},
                              {0, static_cast<float>(m_Size.y) * m_afSpacingRatio[1], 0},
                              {0, 0, static_cast<float>(m_Size.z) * m_afSpacingRatio[2]}};
    const float colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // glutSolidCone points along +z. A turn of 90 degrees about y sends it to +x and -90 about x
    // to +y; the turn about z leaves it on +z.
    const float turns[3][4] = {{90, 0, 1, 0}, {-90, 1, 0, 0}, {-90, 0, 0, 1}};
    for (int a = 0; a < 3; ++a) {
        // Yellow has equal red and green parts, so the axes show in a red-only and in a green-only
        // picture, where a blue one would vanish.
        if (m_bDrawRedGreen)
            glColor3f(1, 1, 0);
        else
            glColor3fv(colours[a]);
        glBegin(GL_LINES);
        glVertex3f(0, 0, 0);
        glVertex3fv(ends[a]);
        glEnd();
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    for (int a = 0; a < 3; ++a) {
        if (m_bDrawRedGreen)
            glColor3f(1, 1, 0);
        else
            glColor3fv(colours[a]);
        glPushMatrix();
        glTranslatef(ends[a][0], ends[a][1], ends[a][2]);
        glRotatef(turns[a][0], turns[a][1], turns[a][2], turns[a][3]);
        glutSolidCone(5, 20, 40, 1);
        glPopMatrix();
    }
}

void CRenderEngine::DrawClippingPlane() {
    if (!m_bReady || !m_bClipping || !(m_bAdjustClippingPlane || m_bDrawClippingPlane)) return;
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    GLubyte stipple[128];
    // Alternating 0x55 and 0xAA rows form a checkerboard that draws every second pixel, so the
    // volume shows through the plane.
    for (int row = 0; row < 32; ++row)
        for (int b = 0; b < 4; ++b) stipple[row * 4 + b] = row % 2 == 0 ? 0x55 : 0xAA;
    glPolygonStipple(stipple);
    glEnable(GL_POLYGON_STIPPLE);
    const float a = static_cast<float>(m_adClipPlane[0]), b = static_cast<float>(m_adClipPlane[1]),
                c = static_cast<float>(m_adClipPlane[2]);
    float u[3] = {1, 1, 1};
    // Solves a*u0 + b*u1 + c*u2 = 0 for one component, which makes u lie in the plane; the divisor
    // is the component picked by DominantAxis. For the normal 0, 0, -1, u becomes 1, 1, 0.
    switch (DominantAxis({a, b, c})) {
    case 0: u[0] = -(b + c) / a; break;
    case 1: u[1] = -(a + c) / b; break;
    default: u[2] = -(a + b) / c; break;
    }
    const float length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (float& v : u) v = v / length * m_fRadius;
    glPushMatrix();
    glScalef(m_afSpacingRatio[0], m_afSpacingRatio[1], m_afSpacingRatio[2]);
    glColor3f(0, 0, 1);
    glBegin(GL_POLYGON);
    // 72 corners at 5 degree steps close the full circle of 360 degrees.
    for (int i = 0; i < 72; ++i) {
        float x = u[0], y = u[1], z = u[2];
        RotateAboutAxis(x, y, z, a, b, c, static_cast<float>(5 * i));
        // Moves the disc against the normal to where the plane equation is zero: position 20 with
        // normal 0, 0, -1 lies at z = 20. m_fClipPosition is used because m_adClipPlane[3] may
        // have been divided for a coarser level.
        glVertex3f(x - m_fClipPosition * a, y - m_fClipPosition * b, z - m_fClipPosition * c);
    }
    glEnd();
    glPopMatrix();
    glDisable(GL_POLYGON_STIPPLE);
}

}  // namespace Kalo
