// The angle between every voxel's fibre axis and one reference axis.
//
//   TELV::CMatrix<double> r(3, 1);  r(2, 0) = 1.0;
//   TELV::COrientationSpace::PointWiseDistance(out, theta, phi, r);
//
// theta and phi are the 3-D direction maps of the Hessian orientations
// (polar angle and azimuth, IMAGE_GREY_F); out, of their size and type,
// gets the angle in radians between the axes, 0 .. pi/2 (axes are
// unoriented), or -1 where theta is negative (no direction). The reference
// is used as given (unit length expected). Checks before anything is
// written (CException): equal sizes, 3-D, float type, a 3 x 1 reference.
#pragma once

#include "ZarnNumeric/IMatrix.h"

namespace TELV {

class IImage;

class COrientationSpace {
public:
    static void PointWiseDistance(IImage& output, const IImage& theta, const IImage& phi, const IMatrix<double>& reference);
};

}  // namespace TELV
