// Sphere granulometry: the size distribution of one phase of a binary 2-D or
// 3-D image by maximal inscribed spheres (discs in 2-D). Every pixel of the
// measured phase is the centre of a sphere whose radius follows from its
// squared Euclidean distance d to the other phase (in spacing units): the
// sphere covers the pixels within sqrt(d) / mean spacing - 1 of its centre
// and carries the diameter 2 sqrt(d). The float output keeps, per pixel, the
// largest diameter covering it (0 where none does), and the result map holds
// the number of output pixels per diameter.
//
//   TELV::CGranulometry g;
//   std::map<float, std::uint64_t> counts;
//   g.DoSphereGranulometryBinned(binary, outF, counts, 0.5, true, true, TELV::EEdgeTreatment::Embedded);
//
// Exact mode (step width <= 0) processes every distinct distance on its own
// and leaves the four smallest diameters (0 among them) out of the map;
// binned mode groups the distances into bins of growing width (the step
// width in diameter units) and counts every value. The medial-axis filter
// draws spheres only around locally maximal centres (same output image, far
// fewer spheres). Edge treatments of the distance transform: 0, 2, 3, 5.
//
// Checks, in this order, before anything is written (CException, function
// "TELV::Impl::CGranulometryImpl::DoSphereGranulometryImpl"):
//   "Invalid input image dimension '%1', 2 and 3d images supported only."
//   "Output image size '%1' does not match input image size '%2'."
//   "Invalid input image type '%1', only type 'IMAGE_BINARY' supported."
//   "Invalid output image type '%1', must be 'IMAGE_GREY_F'."
//   "Invalid edge treatmend '%1' ('%2'), supported are 'Embedded', 'Periodic' and 'Reflective' only."
//   "Invalid input image size '%1', extents above 65536 are not supported."
// and, after the output was set to 0, "No distance values collected. Please
// choose annother edge treatment!" (function "CGranulometry::DoSphereGranulometryImpl)")
// for a phase without distances. The walks and the distance transforms print
// their trace lines, and the procedure its debug lines ("radius=...", in
// binned mode also "delta=", "d=", "d+fStepWidth=", "collPts.searchValue=",
// "collPts.c.size()="), on standard output.
//
// Progress (the object's sink): Start(number of distinct distances, "Doing
// Sphere Granulometry..."), a Step per distance or bin, and the restarts of
// each drawn sphere ("Drawing Sphere...", a step per plane). A cancellation
// seen between stages, after a distance or bin, before each slice of the
// pass that collects a distance's or bin's points, or between two pieces of
// about 2^22 pixels of the spheres' boxes stops the run: the map stays
// empty, the output keeps the spheres drawn so far.
#pragma once

#include <cstdint>
#include <map>

#include "ZarnBase/CAlgorithm.h"

namespace TELV {

class IImage;

class CGranulometry : public CAlgorithm {
public:
    CGranulometry();
    CGranulometry(const CGranulometry& other);
    CGranulometry& operator=(const CGranulometry& other);
    ~CGranulometry() override;

    // Exact mode, edge treatment "embedded"; onForeground counts as zero or not.
    void DoSphereGranulometry(const IImage& in, IImage& out, std::map<float, std::uint64_t>& result,
                              bool medialAxisFiltered, int onForeground);
    // Binned mode for a step width above 0, else exact mode.
    void DoSphereGranulometryBinned(const IImage& in, IImage& out, std::map<float, std::uint64_t>& result,
                                    double stepWidth, bool medialAxisFiltered, bool onForeground, int edgeTreatment);
};

}  // namespace TELV
