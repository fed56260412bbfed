// The watershed tool's run chain: from the neighbourhood name, the flooding
// mode and its parameter, the input's dimension and pixel type to one run of
// the flooding (ZarnSegmentation/WatershedTemplate.h), with the history text
// of the result.
//
//   std::string history;
//   std::uint32_t n = zarn::WatershedByNeighborhood(grey, labels32, nullptr, "Neigh_14_2", 1, 30, history);
//   // history == "watershed(N14_2,area=30)<n>"
//
// Names (exact): "Neigh_6", "Neigh_14_1", "Neigh_14_2", "Neigh_26"; a 3-D input
// runs N6, N14.1, N14.2, N26, a 2-D one N4, N6.1, N6.2, N8 (short names in
// the history: N6, N14_1, N14_2, N26, N4, N6_1, N6_2, N8). Modes: 1 area
// (",area=" and the parameter in the history), 2 height (",height="), 3
// depth (",depth="), 4 volume (no piece); 0, any other mode and a parameter
// of 0 flood freely. The parameter is read as unsigned 32-bit. Input element
// types: unsigned 8-bit (binary too), 16-bit, 32-bit, float. The label image
// is IMAGE_GREY_32 of the input's size; the result is the flooding's label
// count (with a marker image its largest marker). Refusals (CException,
// function "WatershedPlugin"): "Image Dimension not supported",
// "Neighborhood not supported", "Image type not supported"; the flooding's
// own refusals pass unchanged. The history is set only after a run.
#pragma once

#include <cstdint>
#include <string>

namespace TELV {
class IImage;
class IProgress;
}

namespace zarn {

// progress (may be null) is the flooding's progress sink: it gets the
// flooding's steps, and a cancel stops the flooding at its next grey level
// (the answer is then 0 and the labels are partly written).
std::uint32_t WatershedByNeighborhood(const TELV::IImage& input, TELV::IImage& labels, const TELV::IImage* marker,
                                      const std::string& name, int mode, std::int32_t parameter, std::string& history,
                                      TELV::IProgress* progress = nullptr);

// The layers below, one per neighbourhood (WatershedRunChainImpl.h).
template <class N>
std::uint32_t WatershedByFloodingMode(const TELV::IImage& input, TELV::IImage& labels, const TELV::IImage* marker,
                                      int mode, std::int32_t parameter, std::string& parameterText,
                                      TELV::IProgress* progress);

}  // namespace zarn
