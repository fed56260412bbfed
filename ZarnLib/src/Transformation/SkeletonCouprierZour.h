// A filtered skeleton of a 3-D binary object from its squared Euclidean
// distance map, in six stages that are also public operations:
//   1. SquaredEdt: the squared distance map (IMAGE_GREY_32, unit spacing);
//   2. MedialAxis: its exact medial axis from a minimal squared radius on;
//   3. Bisector: the bisector angle of every medial-axis voxel;
//   4. ConstrainedSet: the axis voxels whose radius and angle reach minima;
//   5. EuclideanSkeleton: the object thinned to a skeleton that keeps the
//      whole medial axis;
//   6. UltimateSkeleton: that skeleton thinned further, keeping only the
//      constrained set.
//
//   CSkeletonCouprierZour s;
//   s.RunSkeletonCouprierZour(in, out, "N26", minRadius, minAngle, proxy, computeLuts);
//
// With computeLut(s) the medial-axis table is generated for the map's largest
// squared distance plus one (so that the deepest voxels are covered) and the
// bisector table for 3000 entries, into the files named by MaLut() and
// BsLut() (the class-wide names of CExactMedialAxis and CExactBisector);
// otherwise both are read from those files.
//
// Neighbourhoods are given as text ("26-neighborhood" or "N26") and must be
// full 3-D ones: N6, N14.1, N14.2 or N26 ("Invalid neighborhood %1.",
// "Invalid neighborhood %1, only full neighborhoods supported.", "Image and
// neighborhood dimension do not match: %1 vs %2.").
//
// SquaredEdt measures in voxel units: it sets the input's spacing to 1 for
// the transform and writes the old spacing back afterwards (an input without
// a spacing then carries (1, 1, 1)).
#pragma once

#include <cstdint>
#include <string>

#include "ZarnBase/CAlgorithm.h"

namespace TELV {

class IImage;
class CProgressProxy;

class CSkeletonCouprierZour : public CAlgorithm {
public:
    CSkeletonCouprierZour();
    CSkeletonCouprierZour(const CSkeletonCouprierZour& other);
    CSkeletonCouprierZour& operator=(const CSkeletonCouprierZour& other);
    ~CSkeletonCouprierZour() override;

    static std::string& MaLut();
    static std::string& BsLut();

    void SquaredEdt(const IImage& input, IImage& sedt, CProgressProxy& progress);
    void MedialAxis(const IImage& sedt, IImage& medialAxis, std::int64_t minSquaredRadius, CProgressProxy& progress,
                    bool computeLut);
    void Bisector(const IImage& sedt, const IImage& medialAxis, IImage& bisector, CProgressProxy& progress,
                  bool computeLut);
    void ConstrainedSet(const IImage& medialAxis, const IImage& sedt, const IImage& bisector, IImage& constrainedSet,
                        std::int64_t minRadius, float minAngle, CProgressProxy& progress);
    void EuclideanSkeleton(const IImage& input, const IImage& sedt, const IImage& medialAxis, IImage& output,
                           const std::string& neighborhood, CProgressProxy& progress);
    void UltimateSkeleton(const IImage& sedt, const IImage& constrainedSet, IImage& output,
                          const std::string& neighborhood, CProgressProxy& progress);
    void RunSkeletonCouprierZour(const IImage& input, IImage& output, const std::string& neighborhood,
                                 std::int64_t minRadius, float minAngle, CProgressProxy& progress, bool computeLuts);
};

}  // namespace TELV
