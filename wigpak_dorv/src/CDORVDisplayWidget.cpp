/*
 * Draws the surface of a binary volume from two OpenGL display lists, list 1 fine and list 2
 * coarse, inside a wireframe box of the image's extent. RenderImage searches for both sampling
 * steps and keeps the image pointer and a copy of the object list, so CompileLists can run at once
 * or later from initializeGL. Mouse handlers only change the rotation and the list number, then
 * ask for a repaint. Camera changes are recorded without OpenGL calls and reach the projection
 * matrix in resizeGL or the next paintGL, where a context is current.
 */
#include "wigpak_dorv/CDORVDisplayWidget.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <QtGui/QMouseEvent>
#include <QtGui/QOpenGLContext>
#include <QtGui/QSurfaceFormat>

#include <cmath>

#include "DORV/GLObject.h"
#include "DORV/GLWrap.h"
#include "DORV/IPolygonAggregator.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"

namespace TELV::Dorv {

namespace {

constexpr std::array<float, 16> c_identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// a * b, both in OpenGL's column order.
std::array<float, 16> Multiply(const std::array<float, 16>& a, const std::array<float, 16>& b) {
    std::array<float, 16> r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
            r[c * 4 + row] = s;
        }
    return r;
}

// The rotation by degrees about the unit axis (x, y, z), as glRotatef makes it.
std::array<float, 16> AxisRotation(float degrees, float x, float y, float z) {
    // For 90 degrees about (0, 1, 0), c is 0, s and t are 1, so element 2 becomes -1 and element 8
    // becomes 1: the x axis turns to -z.
    const double a = degrees * M_PI / 180.0;
    const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a)), t = 1 - c;
    return {x * x * t + c,     y * x * t + z * s, x * z * t - y * s, 0,
            x * y * t - z * s, y * y * t + c,     y * z * t + x * s, 0,
            x * z * t + y * s, y * z * t - x * s, z * z * t + c,     0,
            0,                 0,                 0,                 1};
}

// Display lists, glBegin and the matrix stack do not exist in a core profile, so the compatibility
// profile is a requirement of all the drawing here.
QSurfaceFormat CompatibilityFormat() {
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setProfile(QSurfaceFormat::CompatibilityProfile);
    f.setDepthBufferSize(24);
    f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    return f;
}

}  // namespace

CDORVDisplayWidget::CDORVDisplayWidget(QWidget* parent, const char* name)
    : QOpenGLWidget(parent), m_rotation(c_identity), m_pFineInfo(std::make_unique<GLDataInfo>()) {
    setObjectName(QString::fromUtf8(name ? name : ""));
    // The format has to be set before the widget is first shown, because Qt creates the context
    // from it.
    setFormat(CompatibilityFormat());
}

// Defined here because the header only forward-declares GLDataInfo and GLObjectList, and
// unique_ptr needs the complete types to delete them.
CDORVDisplayWidget::~CDORVDisplayWidget() {
    // The lists go with the context; nothing to make current here.
}

unsigned CDORVDisplayWidget::FindStep(const CImage& image, const GLObjectList& list, std::uint64_t limit,
                                      GLDataInfo& info) {
    // The scan refuses a step beyond an extent of the image: a flat image may
    // never reach the limit, and then the largest allowed step is taken.
    unsigned step = 0;
    // Steps are tried upwards from 1. With a limit of 20,000 and counts of 90,000, 22,000 and
    // 9,000 the result is 3; if step 3 were refused, it would be 2 with its 22,000 triangles.
    for (unsigned n = 1;; ++n) {
        GLDataInfo probe;
        if (!getGLDataInfo(image, n, list, probe)) break;
        step = n;
        info = probe;
        if (probe.triangles() <= limit) break;
    }
    if (step == 0) info = GLDataInfo();
    return step;
}

void CDORVDisplayWidget::RenderImage(const CImage* image, GLObjectList& list) {
    if (image == nullptr) throw CException("CDORVDisplayWidget::RenderImage", "Can't render null image!", "");
    const CSize& size = image->Size();
    const int extent[3] = {static_cast<int>(size.x), static_cast<int>(size.y), static_cast<int>(size.z)};
    // Compared before m_size is overwritten, so that an image of the same extent leaves the camera
    // alone.
    const bool resized = extent[0] != m_size[0] || extent[1] != m_size[1] || extent[2] != m_size[2];
    for (int i = 0; i < 3; ++i) m_size[i] = extent[i];
    m_fineStep = FindStep(*image, list, c_fineLimit, *m_pFineInfo);
    GLDataInfo coarse;
    m_interactionStep = static_cast<int>(FindStep(*image, list, c_interactionLimit, coarse));
    // Only the pointer is kept, while the object list is copied: the caller's list may go after
    // this call, the image may not.
    m_pImage = image;
    m_pList = std::make_unique<GLObjectList>(list);
    m_bCompiled = false;
    // A new extent moves the camera at once, not only at the next resize.
    if (resized) UpdateCamera();
    // Without a valid context the lists wait for initializeGL. With one, it must be made current
    // first, since this runs outside Qt's paint calls.
    if (context() != nullptr && context()->isValid()) {
        makeCurrent();
        glLoadIdentity();
        CompileLists();
        doneCurrent();
    }
}

// The context must be current. Both callers see to that.
void CDORVDisplayWidget::CompileLists() {
    if (m_pImage == nullptr || m_pList == nullptr) return;
    if (m_fineStep > 0) {
        GLPolygonConsumer fine(1);
        wrapGlobal(*m_pImage, m_fineStep, *m_pList, fine);
    } else {
        // An empty list replaces whatever number 1 held, so an image that cannot be scanned does
        // not show the previous surface.
        glNewList(1, GL_COMPILE);
        glEndList();
    }
    if (m_interactionStep > 0) {
        GLPolygonConsumer coarse(2);
        wrapGlobal(*m_pImage, static_cast<unsigned>(m_interactionStep), *m_pList, coarse);
    } else {
        glNewList(2, GL_COMPILE);
        glEndList();
    }
    m_bCompiled = true;
}

void CDORVDisplayWidget::ClearLists() {
    // Forgetting the image also stops a later initializeGL from compiling the cleared surface
    // again.
    m_pImage = nullptr;
    m_pList.reset();
    m_bCompiled = false;
    if (context() != nullptr && context()->isValid()) {
        makeCurrent();
        glDeleteLists(1, 1024);
        glGenLists(1024);
        doneCurrent();
    }
}

void CDORVDisplayWidget::ShowExtentOnly(const CImage& image) {
    ClearLists();
    const CSize& size = image.Size();
    const int extent[3] = {static_cast<int>(size.x), static_cast<int>(size.y), static_cast<int>(size.z)};
    if (extent[0] == m_size[0] && extent[1] == m_size[1] && extent[2] == m_size[2]) return;
    for (int i = 0; i < 3; ++i) m_size[i] = extent[i];
    UpdateCamera();
    update();
}

void CDORVDisplayWidget::UpdateCamera() {
    // The two extra units leave a margin of one on each side of the box. For 40x36x32 the diagonal
    // is 62.6 + 2 = 64.6 and the camera distance about 30.2.
    m_diagonal = std::sqrt(static_cast<float>(m_size[0]) * m_size[0] + static_cast<float>(m_size[1]) * m_size[1] +
                           static_cast<float>(m_size[2]) * m_size[2]) +
                 2.0f;
    // 65 degrees, converted with 3.14 / 180.
    m_cameraDistance = m_diagonal / static_cast<float>(std::tan(1.1338888888888889));
    // This method may run without a current context, so it only marks the projection for the next
    // paint.
    m_bProjectionStale = true;
}

void CDORVDisplayWidget::ApplyProjection(int w, int h) {
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The depth range starts at the camera distance and is one diagonal deep, which with the eye
    // position in paintGL encloses the box at every rotation. The near plane stays positive even
    // for an empty extent, where the diagonal is 2.
    gluPerspective(65.0, h > 0 ? static_cast<double>(w) / h : 1.0, m_cameraDistance, m_cameraDistance + m_diagonal);
    glMatrixMode(GL_MODELVIEW);
    m_bProjectionStale = false;
}

void CDORVDisplayWidget::initializeGL() {
    glDisable(GL_LIGHTING);
    glClearColor(1, 1, 1, 0);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glFrontFace(GL_CCW);
    glPolygonMode(GL_FRONT, GL_FILL);
    // Back faces are drawn as lines, so the inside of the surface looks different from its
    // outside.
    glPolygonMode(GL_BACK, GL_LINE);
    glGenLists(1024);
    m_shownList = 1;
    const GLfloat ambient[] = {0.11f, 0.11f, 0.11f, 1}, diffuse[] = {0.43f, 0.43f, 0.43f, 1},
                  specular[] = {0.52f, 0.52f, 0.52f, 1};
    glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT, GL_SHININESS, 50);
    const GLfloat lightAmbient[] = {0.9f, 0.9f, 0.9f, 1}, lightDiffuse[] = {0.8f, 0.8f, 0.8f, 1},
                  lightSpecular[] = {0.7f, 0.7f, 0.7f, 1};
    // A directional light from (1, 1, 1).
    const GLfloat lightPosition[] = {1, 1, 1, 0};
    glLightfv(GL_LIGHT0, GL_AMBIENT, lightAmbient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, lightDiffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, lightSpecular);
    // OpenGL transforms the position by the modelview matrix of this moment, the identity in a new
    // context. It is not set again in paintGL, so the light stays fixed to the viewer while the
    // surface turns.
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The first context starts unturned; a context Qt recreates keeps the
    // user's rotation and gets the lists compiled again.
    if (!m_bInitialised) m_rotation = c_identity;
    m_bInitialised = true;
    // A recreated context may get no resize: the projection is set at the next paint.
    m_bProjectionStale = true;
    CompileLists();
}

void CDORVDisplayWidget::resizeGL(int w, int h) {
    UpdateCamera();
    ApplyProjection(w, h);
}

void CDORVDisplayWidget::paintGL() {
    if (m_bProjectionStale) {
        // Qt gives the widget's size in logical pixels but the viewport needs device pixels: 400
        // at a ratio of 1.5 becomes 600.
        const qreal ratio = devicePixelRatioF();
        ApplyProjection(static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_LIGHTING);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The eye sits half a diagonal beyond the near distance from the origin, about which
    // everything turns.
    gluLookAt(0, 0, m_diagonal * 0.5 + m_cameraDistance, 0, 0, 0, 0, 1, 0);
    glMultMatrixf(m_rotation.data());

    // Saves the lighting state and colour that the box changes, so the surface is drawn with its
    // material again after the pop.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHTING);
    glColor3f(0.5f, 0, 0);
    const float hx = m_size[0] / 2.0f, hy = m_size[1] / 2.0f, hz = m_size[2] / 2.0f;
    glBegin(GL_LINES);
    // Three axes with four edges each. For a = 0 and i = 1 the edge runs from (-hx, hy, -hz) to
    // (hx, hy, -hz).
    for (int a = 0; a < 3; ++a)
        for (int i = 0; i < 4; ++i) {
            // The four edges along axis a.
            const float u = (i & 1) ? 1.0f : -1.0f, v = (i & 2) ? 1.0f : -1.0f;
            float p[3], q[3];
            const int b = (a + 1) % 3, c = (a + 2) % 3;
            const float half[3] = {hx, hy, hz};
            p[a] = -half[a];
            q[a] = half[a];
            p[b] = q[b] = u * half[b];
            p[c] = q[c] = v * half[c];
            glVertex3fv(p);
            glVertex3fv(q);
        }
    glEnd();
    glPopAttrib();

    // The shift depends on the step of the list shown: for an extent of 40 it is -19.5 in the fine
    // list and -18 in a coarse one of step 4.
    const float s = m_shownList == 1 ? 1.0f : static_cast<float>(m_interactionStep);
    glTranslatef(s / 2 - hx, s / 2 - hy, s / 2 - hz);
    if (m_bCompiled) glCallList(static_cast<GLuint>(m_shownList));
    glFlush();
}

void CDORVDisplayWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_last = event->position().toPoint();
    // The coarse list is shown from the press on, before any movement, to keep the drag fluid.
    m_shownList = 2;
    update();
}

void CDORVDisplayWidget::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        const int dx = at.x() - m_last.x(), dy = at.y() - m_last.y();
        // Each move adds only the distance since the previous one, because m_rotation already
        // holds the earlier turns.
        m_last = at;
        // A drag across the full width makes 180 degrees, so half the width makes 90.
        const float angleY = width() > 0 ? static_cast<float>(dx) / width() * 180.0f : 0.0f;
        const float angleX = height() > 0 ? static_cast<float>(dy) / height() * 180.0f : 0.0f;
        // The new turn is multiplied from the left, so it acts about the screen's axes and not
        // about those of the already turned surface.
        m_rotation = Multiply(Multiply(AxisRotation(angleY, 0, 1, 0), AxisRotation(angleX, 1, 0, 0)), m_rotation);
    }
    update();
}

void CDORVDisplayWidget::mouseReleaseEvent(QMouseEvent*) {
    m_shownList = 1;
    update();
}

}  // namespace TELV::Dorv
