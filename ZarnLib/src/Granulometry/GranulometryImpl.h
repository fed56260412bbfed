// The working parts of the sphere granulometry (Granulometry.h): the main
// procedure, the drawing of one sphere and the medial-axis point filter.
#pragma once

#include <cstdint>
#include <map>
#include <set>

namespace TELV {

class IImage;
class IProgress;

namespace Impl {

class CGranulometryImpl {
public:
    void DoSphereGranulometryImpl(IProgress& progress, const IImage& in, IImage& out,
                                  std::map<float, std::uint64_t>& result, double fStepWidth, bool bMedialAxisFiltered,
                                  bool bOnForeground, int nEdgeTreatment);
    // The sphere loop over the distance image E and its distinct non-zero
    // values S (ascending): exact mode (fStepWidth <= 0) one pass per value,
    // binned mode one pass per bin until a bin reaches the largest value.
    // Returns false when the sink reported a cancellation.
    bool DrawSpheres(IProgress& progress, IImage& E, IImage& out, const std::set<float>& S, double fStepWidth,
                     double meanSpacing);
    // Stores value at every pixel within radius - 1 of the centre (squared
    // integer offsets summed in double, compared with (radius - 1)^2) where
    // the pixel holds less; only the clipped bounding box is acquired.
    void DrawSphereImpl(IProgress& progress, IImage& out, std::int64_t cx, std::int64_t cy, std::int64_t cz,
                        double radius, float value);
};

// M := E at the medial-axis points (no axis neighbour with a larger
// chessboard distance, or E maximal in its 3x3(x3) window), 0 elsewhere.
void FilterMedialAxisPoints(const IImage& E, bool bOnForeground, const IImage& in, IImage& M);

// The single-precision diameter 2 sqrt(d) and the radius in pixels
// sqrt(d) / meanSpacing (double, saturated to the float range).
float DiameterOf(float d);
float RadiusOf(float d, double meanSpacing);

}  // namespace Impl
}  // namespace TELV
