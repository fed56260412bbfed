// The tool "ConvexHull": the discrete convex hull of the foreground (every
// non-zero pixel) of an 8-bit image, as a new 8-bit document: 255 on the
// foreground, 128 on the background inside the hull, 0 outside. The hull is
// the intersection of the slabs that the foreground's smallest and largest
// projection bound, over 13, 49, 121 or 265 directions ("nModus" 0 to 3; any
// other level uses none, so that the whole background is inside).
#pragma once

#include <array>
#include <cstdint>

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

// The direction table: level 0 the 13 directions of the 26-neighbourhood,
// levels 1 to 3 the planar and spatial families of 2^level.
struct StHullDirection {
    std::int32_t dx, dy, dz;
};
constexpr std::size_t c_nHullDirections = 265;
std::array<StHullDirection, c_nHullDirections> HullDirections();
// The number of directions of a level (0 outside 0 to 3).
std::size_t HullDirectionCount(std::int32_t level);

// Fills the 8-bit output (the input's size) from the 8-bit input; with a
// sink, a step per slice of each pass, the sink asked after each.
void DiscreteConvexHull(TELV::CImage& output, const TELV::CImage& input, std::int32_t level,
                        TELV::IProgress* progress = nullptr);

class CConvexHullPlugin : public CXeloToolFrame {
public:
    CConvexHullPlugin();
    ~CConvexHullPlugin() override;


    std::int32_t Modus() const { return m_modus(); }

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    // Back to 0 whenever a "parameters" map has no integer "nModus".
    TELV::TToolParam<std::int32_t> m_modus{*this, "nModus", 0};
};

}  // namespace Xelo
