// The computations of the topology tools, from their input image and
// parameters to the finished result image: pixels, the input's attributes
// (CZarnHeaderTools::SetAttributes), the history entry and, where a tool
// records them, the value range and label count. The tools add intake and
// the result document around them.
//
//   auto axis = zarn::RunExactMedialAxis(binary, 2);          // "medialaxis(exact,r=2)"
//   auto marks = zarn::RunMarkSimplePoints(binary, "N26");    // 0, 1, 255; "simplepoints(N26)"
//
//   tool                 result                 history
//   topological skel.    IMAGE_BINARY_FG        skeleton(topol,<nb>,r=<r>,a=<a>)
//   Euclidean skel.      IMAGE_BINARY_FG        skeleton(euclidean,<nb>,r=<r>,a=<a>)
//   exact medial axis    IMAGE_BINARY_FG        medialaxis(exact,r=<r>)
//   exact bisector       IMAGE_GREY_F           Bisector(exact,r=<r>,a=<a>), "MINMAX" [0, pi], max. distance pi
//   simple points        IMAGE_GREY_8           simplepoints(<nb>), 255 labels
//   local Euler number   IMAGE_GREY_F           localeulernumber(<nb>), "MINMAX"
//   convexify            the input's type       ConvexifyObjects<k>(<method>), k labels
//   spherical morph.     the input's type       morph(spherical,op=<op>,r=<r>), "MINMAX" for float
//
// The skeletons, the medial axis and the bisector are the transformation
// library's (CSkeletonCouprierZour, CExactMedialAxis, CExactBisector) with
// the process-wide look-up-table files; the angle is written with "%g". The
// squared distance step sets the input's spacing to 1 while it runs and
// writes it back (1, 1, 1 when it had none). RunTopologicalSkeleton and
// RunEuclideanSkeleton report their stages (the distance map's slices and
// rows, the medial axis, the thinnings) to the given sink and give null once
// that is cancelled; so do the simple
// points and the local Euler number (a step per slice) and the convexify run
// (a step per label).
//
// Failures raise (and nothing is returned): the library's errors, an invalid
// neighbourhood text ("Invalid neighborhood id '%1'." with the function text
// "CMarkSimplePointsPlugin" or "CLocalEulerNumberPlugin"), a three-
// dimensional volume without a background voxel for the topological skeleton
// and the bisector ("The image holds no background voxel, which the %1
// needs." with the function text "CTopologicalSkeletonPlugin" or
// "CExactBisectorPlugin", before the library runs), and for the spherical
// morphology (function text "SphericalMorphologyPlugin") "unknown
// spherical morphological operation '%1'." and a radius below 1. The
// spherical morphology measures the ball in pixels whatever the input's
// spacing (its tool refuses anisotropic pixels first).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace TELV {
class CImage;
class IImage;
class IProgress;
class CValueMap;
}  // namespace TELV

namespace zarn {

std::unique_ptr<TELV::CImage> RunTopologicalSkeleton(const TELV::IImage& input, const std::string& neighborhood,
                                                     std::int32_t minRadius, float minAngle,
                                                     TELV::IProgress* progress = nullptr);
std::unique_ptr<TELV::CImage> RunEuclideanSkeleton(const TELV::IImage& input, const std::string& neighborhood,
                                                   std::int32_t minRadius, float minAngle,
                                                   TELV::IProgress* progress = nullptr);
// The exact medial axis and the bisector report the distance map's slices
// and rows, then a step per slice of their scan, to the given sink and give
// null once that is cancelled (the scan asks before each slice).
std::unique_ptr<TELV::CImage> RunExactMedialAxis(const TELV::IImage& input, std::int32_t minRadius,
                                                 TELV::IProgress* progress = nullptr);
std::unique_ptr<TELV::CImage> RunExactBisector(const TELV::IImage& input, std::int32_t minRadius, float minAngle,
                                               TELV::IProgress* progress = nullptr);

// The look-up-table names of the "malut" and "bslut" entries of the map, each
// taken when it is a text that names an existing file (relative names as the
// library resolves them); others leave the names as they are.
void TakeLookUpTableNames(const TELV::CValueMap& map, bool medialAxis, bool bisector);

std::unique_ptr<TELV::CImage> RunMarkSimplePoints(const TELV::IImage& input, const std::string& neighborhood,
                                                  TELV::IProgress* progress = nullptr);
std::unique_ptr<TELV::CImage> RunLocalEulerNumber(const TELV::IImage& input, const std::string& neighborhood,
                                                  TELV::IProgress* progress = nullptr);
std::unique_ptr<TELV::CImage> RunConvexifyObjects(const TELV::CImage& input, const std::string& method,
                                                  TELV::IProgress* progress = nullptr);
std::unique_ptr<TELV::CImage> RunSphericalMorphology(const TELV::CImage& input, const std::string& operation,
                                                     std::int32_t radius);

}  // namespace zarn
