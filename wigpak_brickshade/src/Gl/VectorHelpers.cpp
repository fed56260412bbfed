/*
 * Supplies the renderer's vector arithmetic and raster text. Normalize and Dot pass double values
 * through Snap, and RotateAboutAxis passes its float results through SnapF, so values under a tiny
 * absolute threshold come out as exactly 0. Nothing is kept between calls, and only DrawText3D
 * touches OpenGL.
 */
#include <GL/freeglut.h>

#include "wigpak_brickshade/Gl/VectorHelpers.h"

#include <cmath>
#include <limits>

namespace Kalo {

namespace {
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr float kFloatMin = std::numeric_limits<float>::min();

double Snap(double v) { return std::fabs(v) < kEpsilon ? 0.0 : v; }
float SnapF(float v) { return std::fabs(v) < kFloatMin ? 0.0f : v; }
}  // namespace

double Distance(double a, double b, double c) { return std::sqrt(a * a + b * b + c * c); }

double Normalize(StVector3d& v) {
    v.x = Snap(v.x), v.y = Snap(v.y), v.z = Snap(v.z);
    // Testing after the snap keeps a vector of mere residue from being divided by a length near
    // zero; (3, 0, 4) goes on, answers 5 and becomes (0.6, 0, 0.8).
    if (v.x == 0 && v.y == 0 && v.z == 0) return 0;
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    v.x = Snap(v.x / length), v.y = Snap(v.y / length), v.z = Snap(v.z / length);
    return length;
}

double Dot(const StVector3d& a, const StVector3d& b) { return Snap(a.x * b.x + (a.z * b.z + a.y * b.y)); }

int DominantAxis(const StVector3f& v) {
    const float x = std::fabs(v.x), y = std::fabs(v.y), z = std::fabs(v.z);
    if (x > y && x > z) return 0;
    if (y > x && y > z) return 1;
    return 2;
}

void RotateAboutAxis(float& x, float& y, float& z, float u, float v, float w, float angle) {
    // The axis need not have length 1 but must not be zero, because l2 divides: (1, 0, 0) about
    // (0, 0, 2) by 90 degrees has l2 = 4 and l = 2, so ny = 2 * 1 * 2 / 4 = 1.
    const float l2 = u * u + v * v + w * w;
    const float l = std::sqrt(l2);
    const float theta = angle / 180.0f * static_cast<float>(M_PI);
    const float c = std::cos(theta), s = std::sin(theta);
    const float d = u * x + v * y + w * z;
    const float nx = (((v * v + w * w) * x - u * (v * y + w * z)) * c + u * d + (v * z - w * y) * l * s) / l2;
    const float ny = (((u * u + w * w) * y - v * (u * x + w * z)) * c + v * d + (w * x - u * z) * l * s) / l2;
    const float nz = (((u * u + v * v) * z - w * (u * x + v * y)) * c + w * d + (u * y - v * x) * l * s) / l2;
    x = SnapF(nx), y = SnapF(ny), z = SnapF(nz);
}

void DrawText3D(float x, float y, float z, const QString& text) {
    glPushAttrib(GL_CURRENT_BIT);
    const QByteArray latin1 = text.toLatin1();
    for (int i = 0; i < latin1.size(); ++i) {
        // Setting the position anew for each character overrides the advance GLUT makes after a
        // glyph, giving the fixed step of 6.
        glRasterPos3f(x + 6.0f * static_cast<float>(i), y, z);
        glutBitmapCharacter(GLUT_BITMAP_HELVETICA_12, static_cast<unsigned char>(latin1[i]));
    }
    glPopAttrib();
}

}  // namespace Kalo
