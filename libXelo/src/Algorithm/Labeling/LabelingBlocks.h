// Connected-component labeling of one phase of a binary image under the
// full neighbourhood (26 neighbours in 3-D, 8 in 2-D), by blocks of rows.
//
//   std::uint32_t n = Xelo::LabelFullNeighborhood(labels, binary, true, "...::SetLabels");
//
// Under the full neighbourhood the pixels at one x of two neighbouring rows
// in two neighbouring planes are all neighbours of each other and of those
// at x - 1 and x + 1. So the four rows (y, z), (y + 1, z), (y, z + 1),
// (y + 1, z + 1) with even y and z form one block row in which every run of
// the union of the four rows is connected; the raster pass hands out labels
// to these runs only, joining them with the runs of the four earlier block
// rows that touch them. The final numbers are given in the raster order of
// the pixels while the image is written, so the components come out
// numbered by their first pixel (z, y, x), as the run-based pass numbers
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace TELV {
class IProgress;
class CImage;
}

namespace Xelo {

// The input is an IMAGE_BINARY_FG image, the output an IMAGE_GREY_32 image
// of the same size (the caller checks both). The pixels whose byte equals 1
// (onForeground) or 0 are labelled; the output receives 0 outside the phase
// and 1 to n on its components; the result is n. More than 4294967295
// provisional labels throw a TELV::CException naming overflowFunction.
// progress (may be null) gets a step per slice pair of each pass and stops
// the labelling (LabelingCommon::SliceDone).
std::uint32_t LabelFullNeighborhood(TELV::CImage& output, const TELV::CImage& input, bool onForeground,
                                    const std::string& overflowFunction, TELV::IProgress* progress = nullptr);

// Maps a label image's memory in before it is written in full (one call
// instead of a page fault per 4 KiB page). Small blocks are left alone.
void PrefaultLabelImage(unsigned char* p, std::size_t bytes);

}  // namespace Xelo
