/*
 * Turns the volume's size, spacing and current slice indices into a small scene drawn with
 * fixed-function OpenGL. DrawImage3d scales the box so that its longest axis runs from -1 to 1,
 * ChangeSlice places the three planes inside it, and paintGL draws the result from a fixed
 * viewpoint. Spacing has to be set before DrawImage3d, and the size before ChangeSlice, because
 * each step uses the numbers stored by the one before. None of these calls requests a repaint;
 * UpdateView does.
 */
#include "sectionkit/CNavigator3dWidget.h"

#include <GL/gl.h>
#include <GL/freeglut.h>

#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "korlib2image/Geometry/CSize.h"
#include "sectionkit/CSliceDrawerWidget.h"

namespace SectionKit {

namespace {

// An axis's extent in the navigator's units, the voxels times the spacing,
// held to what an int holds: a spacing many orders of magnitude above the
// others (1e11 times the x spacing) gives more, and its axis is then the
// longest by far. Nothing for a spacing that is no positive number.
unsigned int ExtentOf(std::int64_t voxels, double spacing) {
    const double extent = static_cast<double>(voxels) * spacing;
    // Written as a negation so that a NaN is caught too.
    if (!(extent > 0)) return 0;
    if (extent >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<unsigned int>(extent);
}

}  // namespace

CNavigator3dWidget::CNavigator3dWidget(QWidget* parent, const char* name) : QOpenGLWidget(parent) {
    setObjectName(QString::fromUtf8(name ? name : ""));
    // Qt takes the format when it creates the context, so it has to be set before the widget is
    // first shown.
    setFormat(CSliceDrawerWidget::GlFormat());
    setMouseTracking(false);
    setFocusPolicy(Qt::NoFocus);
    setUpdatesEnabled(true);
    InitLibGlut();
}

CNavigator3dWidget::~CNavigator3dWidget() = default;

void CNavigator3dWidget::InitLibGlut() {
    if (glutGet(GLUT_INIT_STATE) != 0 || qApp == nullptr) return;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    // These are static because glutInit gets pointers into them and may change argc and argv, so
    // they should outlast the call.
    static int argc = 0;
    static std::vector<QByteArray> storage;
    static std::vector<char*> argv;
    if (argv.empty()) {
        for (const QString& a : QCoreApplication::arguments()) storage.push_back(a.toLocal8Bit());
        if (storage.empty()) storage.push_back("telv");
        // The pointers are taken only once storage is complete, since they point into its byte
        // arrays. The closing null is not counted in argc.
        for (QByteArray& b : storage) argv.push_back(b.data());
        argv.push_back(nullptr);
        argc = static_cast<int>(storage.size());
    }
    glutInit(&argc, argv.data());
}

void CNavigator3dWidget::SetSpacing(double x, double y, double z) {
    m_dSpacingX = x;
    m_dSpacingY = y;
    m_dSpacingZ = z;
}

void CNavigator3dWidget::DrawImage3d(const TELV::CSize& size) {
    m_nExtentY = ExtentOf(size.y, m_dSpacingY);
    m_nExtentZ = ExtentOf(size.z, m_dSpacingZ);
    m_nExtentX = ExtentOf(size.x, m_dSpacingX);
    // At least 1, so an empty volume does not divide by zero. The casts to int lose nothing
    // because ExtentOf stops at INT_MAX. Extents of 512, 512 and 250 give half sizes of 1, 1 and
    // 0.488.
    const int largest = std::max({static_cast<int>(m_nExtentY), static_cast<int>(m_nExtentZ),
                                  static_cast<int>(m_nExtentX), 1});
    m_dHalfY = static_cast<double>(m_nExtentY) / largest;
    m_dHalfZ = static_cast<double>(m_nExtentZ) / largest;
    m_dHalfX = static_cast<double>(m_nExtentX) / largest;
    // The planes start on the low faces, the position of slice 0, until ChangeSlice is called.
    m_dPlaneY = -m_dHalfY;
    m_dPlaneZ = -m_dHalfZ;
    m_dPlaneX = -m_dHalfX;
    setFocus();
}

// Maps slice 0 to -half and the last slice to +half. The range is the extent less one spacing,
// since n slices have n - 1 steps between them: with 101 slices of spacing 1, index 50 gives 50 /
// 100 * 2 * half - half = 0, the middle. The index is not clamped.
double CNavigator3dWidget::PlanePosition(unsigned int index, double spacing, unsigned int extent, double half) {
    // A single-slice axis (extent equal to the spacing) has no range to place
    // the plane in: it stays on the low face.
    const double range = static_cast<double>(extent) - spacing;
    if (!(range > 0)) return -half;
    return index * spacing / range * 2.0 * half - half;
}

// Mind the argument order: y, x, z.
void CNavigator3dWidget::ChangeSlice(unsigned int iy, unsigned int ix, unsigned int iz) {
    m_dPlaneY = PlanePosition(iy, m_dSpacingY, m_nExtentY, m_dHalfY);
    m_dPlaneZ = PlanePosition(iz, m_dSpacingZ, m_nExtentZ, m_dHalfZ);
    m_dPlaneX = PlanePosition(ix, m_dSpacingX, m_nExtentX, m_dHalfX);
}

void CNavigator3dWidget::initializeGL() {
    glClearColor(0, 0, 0, 1);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_BLEND);
    // Colours are added to what is already there, so the translucent planes need no sorting by
    // depth and look brighter where they overlap. This relies on the black background.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(2);
    glEnable(GL_POLYGON_SMOOTH);
}

void CNavigator3dWidget::resizeGL(int w, int h) {
    const int s = std::min(w, h);
    // A square viewport keeps the box undistorted in a widget that is not square.
    glViewport(0, 0, s, s);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // At the viewing distance of 10 set in paintGL, this frustum shows 2 units to each side of the
    // centre, which leaves room around the box for arrows and letters.
    glFrustum(-1, 1, -1, 1, 5, 15);
    glMatrixMode(GL_MODELVIEW);
}

void CNavigator3dWidget::paintGL() {
    TELV::CCriticalSectionGuard guard(m_lock);
    // QOpenGLWidget sets the viewport to the full widget before each paintGL, so the square one
    // must be set again here.
    resizeGL(width(), height());
    glClear(GL_COLOR_BUFFER_BIT);
    glLoadIdentity();
    glTranslated(0, 0, -10);
    // OpenGL applies the last rotation to the vertices first: the box turns 40 degrees about its
    // vertical axis, then tilts 20 degrees towards the viewer.
    glRotated(20, 1, 0, 0);
    glRotated(40, 0, 1, 0);
    makeObject();
}

void CNavigator3dWidget::makeObject() {
    const double hx = m_dHalfX, hy = m_dHalfY, hz = m_dHalfZ;
    const double px = m_dPlaneX, py = m_dPlaneY, pz = m_dPlaneZ;
    const bool glut = glutGet(GLUT_INIT_STATE) != 0;
    glColor4d(1, 0, 0, 0.5);
    glBegin(GL_POLYGON);
    // The x plane is drawn at -px, so slice 0 lies on the +hx face. The dashed lines further down
    // use the same sign, and both must change together.
    glVertex3d(hy, hz, -px);
    glVertex3d(hy, -hz, -px);
    glVertex3d(-hy, -hz, -px);
    glVertex3d(-hy, hz, -px);
    glEnd();
    glColor4d(0, 1, 0, 0.5);
    glBegin(GL_POLYGON);
    glVertex3d(py, hz, hx);
    glVertex3d(py, hz, -hx);
    glVertex3d(py, -hz, -hx);
    glVertex3d(py, -hz, hx);
    glEnd();
    glColor4d(0, 0, 1, 0.5);
    glBegin(GL_POLYGON);
    glVertex3d(hy, pz, hx);
    glVertex3d(hy, pz, -hx);
    glVertex3d(-hy, pz, -hx);
    glVertex3d(-hy, pz, hx);
    glEnd();

    glColor3d(0.5, 0.5, 0.5);
    const double xs[2] = {-hy, hy}, ys[2] = {-hz, hz}, zs[2] = {-hx, hx};
    for (int f = 0; f < 2; ++f) {
        glBegin(GL_LINE_LOOP);  // faces of constant OpenGL x
        glVertex3d(xs[f], -hz, -hx);
        glVertex3d(xs[f], hz, -hx);
        glVertex3d(xs[f], hz, hx);
        glVertex3d(xs[f], -hz, hx);
        glEnd();
        glBegin(GL_LINE_LOOP);  // constant y
        glVertex3d(-hy, ys[f], -hx);
        glVertex3d(hy, ys[f], -hx);
        glVertex3d(hy, ys[f], hx);
        glVertex3d(-hy, ys[f], hx);
        glEnd();
        glBegin(GL_LINE_LOOP);  // constant z
        glVertex3d(-hy, -hz, zs[f]);
        glVertex3d(hy, -hz, zs[f]);
        glVertex3d(hy, hz, zs[f]);
        glVertex3d(-hy, hz, zs[f]);
        glEnd();
    }

    glColor3d(1, 1, 0);
    glBegin(GL_LINES);
    glVertex3d(-hy, -hz, -hx);
    glVertex3d(1.4 * hy, -hz, -hx);
    glVertex3d(-hy, -hz, -hx);
    glVertex3d(-hy, 1.4 * hz, -hx);
    glVertex3d(-hy, -hz, -hx);
    glVertex3d(-hy, -hz, 1.4 * hx);
    glEnd();
    // freeglut ends the program when its drawing functions are called before glutInit, so cones
    // and letters are drawn only if it has run.
    if (glut) {
        glPushMatrix();
        glTranslated(1.4 * hy, -hz, -hx);
        // glutSolidCone points along +z from its base. This turn aims it along +x, the 270 degrees
        // about x below aim it along +y, and the third cone needs no turn.
        glRotated(90, 0, 1, 0);
        glutSolidCone(0.05, 0.2, 10, 10);
        glPopMatrix();
        // The raster position goes through the current matrix, so the cone's transform must be
        // popped first.
        glRasterPos3d(1.6 * hy, -hz, -hx);
        glutBitmapCharacter(GLUT_BITMAP_HELVETICA_12, 'Y');
        glPushMatrix();
        glTranslated(-hy, 1.4 * hz, -hx);
        glRotated(270, 1, 0, 0);
        glutSolidCone(0.05, 0.2, 10, 10);
        glPopMatrix();
        glRasterPos3d(-1.2 * hy, 1.6 * hz, -hx);
        glutBitmapCharacter(GLUT_BITMAP_HELVETICA_12, 'Z');
        glPushMatrix();
        glTranslated(-hy, -hz, 1.4 * hx);
        glutSolidCone(0.05, 0.2, 10, 10);
        glPopMatrix();
        glRasterPos3d(-hy, -hz, 1.7 * hx);
        glutBitmapCharacter(GLUT_BITMAP_HELVETICA_12, 'X');
    }

    glColor3d(0.5, 0.5, 0.5);
    glEnable(GL_LINE_STIPPLE);
    // Seven pixels on, nine off.
    glLineStipple(1, 0x007F);
    glLineWidth(1);
    glBegin(GL_LINES);
    // Each pair of vertices is the line where two of the planes meet, with the two fixed
    // coordinates taken from those planes.
    glVertex3d(-hy, pz, -px);
    glVertex3d(hy, pz, -px);
    glVertex3d(py, -hz, -px);
    glVertex3d(py, hz, -px);
    glVertex3d(py, pz, -hx);
    glVertex3d(py, pz, hx);
    glEnd();
    // initializeGL sets the width of 2 only once, so it is restored here for the next frame.
    glLineWidth(2);
    glDisable(GL_LINE_STIPPLE);
    glFlush();
}

}  // namespace SectionKit
