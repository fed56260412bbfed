// Germ-grain models of balls of one radius as binary images (IMAGE_BINARY_FG,
// 1 where a closed ball covers the pixel). Pixel (i, j[, k]) stands at the
// point (i, j[, k]) in pixel units.
//
// BooleanModelBalls draws Poisson germs (density per unit area or volume of
// the length unit of the spacing) in a window exceeding the image by R below
// and R plus one pixel above on every axis, so that balls reaching into the
// image from outside are drawn too. GermGrainModelBalls stretches the given
// field's window onto the image box and draws balls of r pixels.
//
//   Xelo::CRandomGenerator random(3);
//   std::unique_ptr<TELV::CImage> b(Xelo::CGermGrainModels::BooleanModelBalls(3, TELV::CSize(256, 256, 256),
//                                                                            1.0, 7e-4, 5.0, &random));
#pragma once

namespace TELV {
class CImage;
class CSize;
}  // namespace TELV

namespace Xelo {

class CMarkedPointField;
class CRandomGenerator;

class CGermGrainModels {
public:
    static TELV::CImage* BooleanModelBalls(unsigned long nDim, const TELV::CSize& size, double spacing, double density,
                                           double radius, CRandomGenerator* random);
    // The field is only read.
    static TELV::CImage* GermGrainModelBalls(const CMarkedPointField& field, const TELV::CSize& size, double radius);
};

}  // namespace Xelo
