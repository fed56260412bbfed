// Exact Euclidean distance maps by separable lower envelopes (the linear-time
// Voronoi construction of Maurer, Qi and Raghavan): every line along x, then
// along y, then along z of a float distance image is replaced by the lower
// envelope of the parabolas g + (h - x)^2 of its known values. Before the
// passes the image holds, at the seeds, 0 or any finite value (a squared
// distance already paid) and FLT_MAX everywhere else; afterwards every pixel q
// holds min over the seeds p of (value(p) + |q - p|^2), distances calibrated
// by the image spacing, or the square root of that.
//
//   TELV::CEdtVoronoi v;
//   v.CalculateDistanceMap(distF, binary, true, true, false, false);   // plain distances of the foreground
//   v.CalculateDistanceMapOneLabel(distF, labels, 7, begin, end);     // label 7 inside [begin, end)
//
// Flags of CalculateDistanceMap: initialize fills the distance image from the
// binary one first (computeOnForeground: the background pixels are the seeds
// and the foreground gets distances; false: the reverse); without it the
// caller has prepared the image in calibrated squared units. squared keeps
// squared distances. embedded puts a virtual seed of value 0 one step before
// the first and one after the last pixel of every line.
//
// Spacing: s = the common spacing when all three are equal, 1 when all are 0,
// else the largest; the passes run in the units spacing / s, a prepared image
// is divided by s^2 first, the results are multiplied by s^2 (FLT_MAX left
// where no seed reached becomes 0). A float result carries "MINMAX" = [min,
// max] and the maximal distance. An IMAGE_GREY_32 distance image gets integer
// squared distances (unit spacing; with initialize false its value 4294967295
// marks the unknown pixels), computed in float and truncated.
//
// Checks (CException, before any pixel is written): distance type, binary type,
// sizes, extents below 65535 (the spacing is copied onto a float distance
// image before that check); for one label: distance type, label type, the
// binary label, the region's dimension, order and extent, the distance size,
// the label against the label type. Each line pass costs time linear in its
// length; the line buffers are allocated once per direction.
//
// Progress: the line passes report one step per slice of lines to
// Progress() (Start with the steps of all directions, Finish after the last)
// and ask it for cancel before every slice; a cancelled run stops there,
// leaves the distances half done and finishes nothing; the caller asks its
// sink and drops the result.
#pragma once

#include <cstdint>

#include "ZarnBase/CAlgorithm.h"
#include "korlib2image/Geometry/CPos.h"
#include "korlib2image/Geometry/CSize.h"

namespace TELV {

class IImage;

class CEdtVoronoi : public CAlgorithm {
public:
    explicit CEdtVoronoi(const char* name = nullptr, const IObject* parent = nullptr);
    ~CEdtVoronoi() override;

    void CalculateDistanceMap(IImage& distance, const IImage& binary, bool initialize, bool computeOnForeground,
                              bool squared, bool embedded);
    void CalculateDistanceMapOneLabel(IImage& distance, const IImage& labels, int label, const CSize& begin,
                                      const CSize& end);

    // Largest extent plus one.
    static constexpr std::int64_t c_nExtentLimit = 65535;

protected:
    void CalculateDistanceMapCore(IImage& distance, bool squared, bool embedded, bool initialized);
    // One line along direction (0 x, 1 y, 2 z) through start (its coordinate
    // on that axis ignored), positions spacing apart.
    void VoronoiEdt(IImage& distance, std::uint64_t direction, double spacing, const CPos& start, bool embedded);
    // VoronoiEdt over every line of the image along direction (an axis the
    // image has), the lines along y and z gathered in groups of neighbouring x.
    // One step per slice of lines on Progress(); false (no Finish) when that
    // was cancelled, the pass stopped before a slice.
    bool VoronoiEdtAlong(IImage& distance, std::uint64_t direction, double spacing, bool embedded);
};

}  // namespace TELV
