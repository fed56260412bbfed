// Small stateless helpers of the renderer: vector arithmetic that snaps tiny
// values to zero, the dominant axis of a direction, rotation of a point about
// an axis, raster text at a 3-D position, and a cursor over the eight corners
// of a 2x2x2 cell of a byte volume.
#pragma once

#include <QString>

#include "korlib2image/Geometry/CSize.h"

namespace Kalo {

struct StVector3d {
    double x = 0, y = 0, z = 0;
};

struct StVector3f {
    float x = 0, y = 0, z = 0;
};

// sqrt(a^2 + b^2 + c^2): the distance of two points given their differences.
double Distance(double a, double b, double c);
// Components below the double epsilon become 0; the zero vector stays zero
// and answers 0. Otherwise the vector is divided by its length (tiny results
// snapped again) and the length is answered.
double Normalize(StVector3d& v);
// The dot product, 0 when its magnitude is below the double epsilon.
double Dot(const StVector3d& a, const StVector3d& b);
// 0 when |x| beats both others, 1 when |y| does, else 2 (ties go to 2).
int DominantAxis(const StVector3f& v);
// Right-handed rotation of (x, y, z) about the axis (u, v, w) through the
// origin by angle degrees; results below the smallest normal float become 0.
void RotateAboutAxis(float& x, float& y, float& z, float u, float v, float w, float angle);
// The text in GLUT's 12-point Helvetica raster font, character i at
// (x + 6 i, y, z); the current colour is kept. GLUT must be initialised.
void DrawText3D(float x, float y, float z, const QString& text);

// The eight corners of a cell of a byte volume: corner k is the base plus the
// x stride for bit 0, the y stride for bit 1 and the z stride for bit 2.
class CellCorners {
public:
    explicit CellCorners(const TELV::CSize& strides) : m_strides(strides) {}
    // Sets the corners for the cell whose first corner is base.
    CellCorners PointAt(const unsigned char* base) {
        for (int k = 0; k < 8; ++k)
            m_apCorners[k] = base + ((k & 1) ? m_strides.x : 0) + ((k & 2) ? m_strides.y : 0) +
                             ((k & 4) ? m_strides.z : 0);
        return *this;
    }
    const unsigned char* operator[](int k) const { return m_apCorners[k]; }

private:
    const unsigned char* m_apCorners[8] = {};
    TELV::CSize m_strides;
};

}  // namespace Kalo
