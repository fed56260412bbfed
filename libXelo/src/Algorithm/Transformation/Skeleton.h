// Thinning of a binary volume (IMAGE_BINARY_FG, object 1, background 0) to a
// skeleton by sequential directional removal of border voxels.
//
// A sweep collects every object voxel that has more set face neighbours than
// the level asks for (and fewer than six) once per open face, the candidates
// grouped by direction: x-1, x+1, y-1, y+1, z-1, z+1, each group in the order
// x outermost, then y, then z. The candidates are then removed one after the
// other when their voxel still holds 1 and the plane and cube tests of the
// chosen connectivity let it go; removals take effect at once. Sweeps repeat
// until one removes nothing. Surface mode keeps more voxels that end inside a
// plane than axis mode.
//
// Progress (SetProgress, may be null): each sweep starts anew with one step
// per x slice of its scan; a cancel is seen once per x slice of the copy
// into the work image (asked for a block of 64 slices before the block),
// between two slices of a scan and between two blocks of candidates and
// ends Thin with a TELV::CException before the output is written.
//
// Neighbour n of the 3 x 3 x 3 neighbourhood is 9 (dx + 1) + 3 (dy + 1) +
// (dz + 1); 13 is the voxel itself.
#pragma once

#include <cstdint>

namespace TELV {
class CImage;
class IProgress;
}

namespace Xelo {

class CSkeleton {
public:
    // Neighbourhood ids: 0 (6), 3 (14.1), 6 (14.2) and 9 (26). level is
    // capped at 2. Extents above 65535 are refused.
    void Thin(TELV::CImage& output, TELV::CImage& input, int neighbourhood, bool surface, unsigned level);
    void SetProgress(TELV::IProgress* progress) { m_pProgress = progress; }

    // One candidate: work-image coordinates and the open direction
    // (0 x+1, 1 y+1, 2 z+1, 3 x-1, 4 y-1, 5 z-1).
    struct CSkeletonPixel {
        std::uint16_t x, y, z;
        std::uint8_t direction;
    };

private:
    TELV::IProgress* m_pProgress = nullptr;
};

}  // namespace Xelo
