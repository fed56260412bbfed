/*
 * Computes an Otsu threshold from per-value counts by trimming empty ends, merging values into
 * classes and mapping the chosen class back to a grey value.
 */
#include "wigpak_zarnparams/ThresholdArithmetic.h"

#include <algorithm>
#include <limits>

#include "Xelo/Algorithm/Labeling/LabelingData.h"

namespace zarn {

std::uint32_t OtsuLevel(const std::vector<std::uint64_t>& counts) {
    std::size_t first = 0, last = counts.size();
    while (first < counts.size() && counts[first] == 0) ++first;
    while (last > first && counts[last - 1] == 0) --last;
    if (first == last) return 0;
    if (last - first == 1) return static_cast<std::uint32_t>(first);
    constexpr std::size_t c_nMaxClasses = 4096;
    // Rounded up to respect the class limit: 10000 values give width 3 and 3334 classes, and t =
    // 100 then answers first + 300.
    const std::size_t width = (last - first + c_nMaxClasses - 1) / c_nMaxClasses;
    std::vector<std::uint32_t> classes((last - first + width - 1) / width, 0);
    for (std::size_t v = first; v < last; ++v) {
        std::uint32_t& c = classes[(v - first) / width];
        const std::uint64_t sum = std::uint64_t(c) + counts[v];
        // Merged counts saturate at the 32-bit maximum instead of wrapping round.
        c = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
    }
    const std::uint64_t t = Xelo::COtsu::CalculateThreshold(classes);
    return static_cast<std::uint32_t>(first + t * width);
}

}  // namespace zarn
