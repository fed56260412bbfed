// Binary morphology with Euclidean balls: dilation, erosion, opening and
// closing of a binary image, where every pixel may carry a radius of its own
// (CAdaptableMorphology, radii from an IMAGE_GREY_F image) or all share one
// (CSphericalMorphology). No structuring element: a dilation is one
// initialisation walk, one exact squared distance propagation (CEdtVoronoi)
// and one threshold walk, so its cost does not depend on the radii. Radii and
// distances are lengths in the unit of the input's pixel spacing; the balls
// are open (strict inequalities) and the area outside the image is neither
// foreground nor background.
//
//   TELV::CSphericalMorphology m;
//   m.Dilate(out, binary, 10.0f);     // 1 where some foreground pixel lies closer than 10
//   m.Opening(out, binary, 3.0f);     // union of the balls that hold no background
//
//   Dilate(q)            = 1 if some foreground p has |q - p| < r(p)
//   ReflectedDilation(q) = 1 if some foreground p has |q - p| < r(q)
//   Erode, ReflectedErosion: the complements of the dilations of the complement
//   Opening = Dilate(ReflectedErosion(in)), Closing = Erode(ReflectedDilation(in))
//
// Images: input IMAGE_BINARY_FG (1 foreground, 0 background); output of the
// dilations and the opening IMAGE_GREY_8, IMAGE_BINARY_FG or IMAGE_BINARY_BG,
// of the erosions and the closing IMAGE_BINARY_FG or IMAGE_BINARY_BG. The
// checks are those of the walks and of the distance transform, whose messages
// pass unchanged. Erode, ReflectedErosion and Opening complement the caller's
// input during the call: they check the output type before the first
// complement and complement the input back on every exit, also when an
// exception leaves. A radius image carrying "MINMAX" is taken at its word for
// the largest radius (the spherical class sets it on its own radius image).
// The intermediate image of an opening or closing takes the input's spacing,
// so that both steps measure in the same units.
//
// CSphericalMorphology with a small ball (r * r <= 100) on a binary input of
// unit or no spacing works row by row instead (the distance along x to the
// nearest site of each row, then one comparison per row offset of the ball):
// the same pixels, a cost that grows with r^2 but is far below the distance
// map's for such radii, no walks (no trace lines) and no complement of the
// input. Other cases, and every refusal, take the route above.
#pragma once

#include "ZarnBase/CAlgorithm.h"

namespace TELV {

class IImage;

struct CAdaptableMorphology : public CAlgorithm {
    explicit CAdaptableMorphology(const char* name = nullptr, const IObject* parent = nullptr);
    ~CAdaptableMorphology() override;

    void Dilate(IImage& out, IImage& in, IImage& radii);
    void ReflectedDilation(IImage& out, IImage& in, IImage& radii);
    void Erode(IImage& out, IImage& in, IImage& radii);
    void ReflectedErosion(IImage& out, IImage& in, IImage& radii);
    void Opening(IImage& out, IImage& in, IImage& radii);
    void Closing(IImage& out, IImage& in, IImage& radii);
};

struct CSphericalMorphology : public CAlgorithm {
    explicit CSphericalMorphology(const char* name = nullptr, const IObject* parent = nullptr);
    ~CSphericalMorphology() override;

    void Dilate(IImage& out, IImage& in, float radius);
    void ReflectedDilation(IImage& out, IImage& in, float radius);
    void Erode(IImage& out, IImage& in, float radius);
    void ReflectedErosion(IImage& out, IImage& in, float radius);
    void Opening(IImage& out, IImage& in, float radius);
    void Closing(IImage& out, IImage& in, float radius);
};

}  // namespace TELV
