// The result image of the watershed tool: the run chain (WatershedRunChain.h)
// into a new 32-bit label image, handed out in the smallest label type.
//
//   std::uint32_t n = 0;
//   std::unique_ptr<TELV::CImage> labels = zarn::WatershedResultImage(grey, nullptr, "Neigh_26", 0, 0, &n);
//
// A marker image must have the input's size ("Size of marker image does not
// fit to current image: %1 vs %2.", function "WatershedPlugin"). Pixels that
// no region reached (seeded runs, refused lakes) come out 0 like the
// watershed lines, never as a value beyond the label count n. The result is
// IMAGE_GREY_8 for n up to 254, IMAGE_GREY_16 up to 65534, else the 32-bit
// label image itself; it carries the input's attributes, the content type
// "Labeled" with n + 1 labels and the run's history entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace TELV {
class CImage;
class IProgress;
}

namespace zarn {

std::unique_ptr<TELV::CImage> WatershedResultImage(const TELV::CImage& input, const TELV::CImage* marker,
                                                   const std::string& neighborhood, int mode, std::int32_t parameter,
                                                   std::uint32_t* labelCount = nullptr,
                                                   TELV::IProgress* progress = nullptr);

}  // namespace zarn
