// The label images that the labeling, quasi-flat-zone and watershed tools
// hand out: the 32-bit work image narrowed to the smallest grey type that
// holds its labels 0 to count (IMAGE_GREY_8 up to 254, IMAGE_GREY_16 up to
// 65534, else the 32-bit image itself), with the input's attributes, the
// number of labels count + 1 and one history entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace TELV {
class CImage;
}

namespace Xelo {

std::unique_ptr<TELV::CImage> FinishLabelImage(std::unique_ptr<TELV::CImage> labels32, std::uint64_t count,
                                               const TELV::CImage& input, const std::string& history);

}  // namespace Xelo
