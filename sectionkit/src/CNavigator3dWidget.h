// A small OpenGL view of where the three orthogonal slices lie in the volume:
// a grey wire box with the volume's physical proportions, the planes of
// constant x (red), y (green) and z (blue) at the current slices, their
// intersection lines and yellow axis arrows lettered X, Y, Z.
//
//   nav.SetSpacing(1, fy, fz);
//   nav.DrawImage3d(image.Size());
//   nav.ChangeSlice(y, x, z); nav.UpdateView();
//
// OpenGL x carries the image's y axis, OpenGL y the z axis, OpenGL z the x axis.
#pragma once

#include <QtOpenGLWidgets/QOpenGLWidget>

#include "korlib2core/Thread/CCriticalSection.h"

namespace TELV {
class CSize;
}

namespace SectionKit {

class CNavigator3dWidget : public QOpenGLWidget {
    Q_OBJECT
public:
    CNavigator3dWidget(QWidget* parent, const char* name);
    ~CNavigator3dWidget() override;

    // Initialises GLUT once per process with the application's arguments,
    // when it is not initialised yet and the application runs on an X display
    // (freeglut needs one; on other platforms GLUT stays uninitialised and
    // the letters are left out).
    static void InitLibGlut();

    void SetSpacing(double x, double y, double z);
    void DrawImage3d(const TELV::CSize& size);
    void ChangeSlice(unsigned int iy, unsigned int ix, unsigned int iz);
    void UpdateView() { update(); }

    double HalfSizeX() const { return m_dHalfX; }
    double HalfSizeY() const { return m_dHalfY; }
    double HalfSizeZ() const { return m_dHalfZ; }
    double PlaneX() const { return m_dPlaneX; }
    double PlaneY() const { return m_dPlaneY; }
    double PlaneZ() const { return m_dPlaneZ; }
    double SpacingX() const { return m_dSpacingX; }
    double SpacingY() const { return m_dSpacingY; }
    double SpacingZ() const { return m_dSpacingZ; }

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    void makeObject();
    static double PlanePosition(unsigned int index, double spacing, unsigned int extent, double half);

    unsigned int m_nExtentY = 0, m_nExtentZ = 0, m_nExtentX = 0;
    double m_dHalfY = 1.0, m_dHalfZ = 1.0, m_dHalfX = 1.0;
    double m_dPlaneY = -1.0, m_dPlaneZ = -1.0, m_dPlaneX = -1.0;
    double m_dSpacingX = 1.0, m_dSpacingY = 1.0, m_dSpacingZ = 1.0;
    TELV::CCriticalSection m_lock;
};

}  // namespace SectionKit
