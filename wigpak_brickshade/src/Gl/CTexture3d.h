// Bricked 3-D textures: the volume is cut into bricks no larger than the
// maximum 3-D texture size, each uploaded as one 3-D texture (optionally with
// a parallel set from a second volume, bound to unit 1), and drawn as slices
// perpendicular to the viewing direction, each a textured polygon.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "korlib2image/Geometry/CBox.h"
#include "wigpak_brickshade/Gl/CTexture.h"

namespace Kalo {

// One point where a plane crosses a brick edge; the mask holds the faces the
// point lies on (0x01 z = Z0, 0x02 z = Z1, 0x04 x = X1, 0x08 x = X0,
// 0x10 y = Y1, 0x20 y = Y0).
struct StEdgeIntersection {
    int mask = 0;
    double x = 0, y = 0, z = 0;
    bool placed = false;
};

// The box of one brick: front (x0, y0, z0) is its first voxel, back
// (x1, y1, z1) the first voxel after it. The slicing geometry spans the closed
// box from the front corner to back + 1, so neighbouring bricks overlap by one
// voxel layer.
class CBrick : public TELV::CBox {
public:
    CBrick(long x0, long y0, long z0, long x1, long y1, long z1);
    // Start point into the first three doubles, end point into the last
    // three; TELV::CExBadParam "Unknown edge type" outside 0 to 11.
    void GetEdge(int edge, double* points) const;
    // Appends the crossings of the plane through point with the normal
    // (any length) with the twelve edges, in edge order.
    void IntersectPlane(const double* point, const double* normal, std::vector<StEdgeIntersection>& out) const;
};

// Orders the crossings of a plane with a box into a polygon: from point 0,
// each pass over the others appends every unplaced point that shares a face
// with the last placed one. Returns the number of points placed in order into
// order; stops when a pass places nothing.
std::size_t OrderPolygon(std::vector<StEdgeIntersection>& points, std::size_t count, std::vector<std::size_t>& order);
// Merges points closer than 0.1 (their masks or-ed) and answers the count left.
std::size_t MergeClosePoints(std::vector<StEdgeIntersection>& points, std::size_t count);

// Per density 0 to 255 of an 8-bit volume: whether a fragment of that
// density passes the alpha test (the classification and the test combined).
using TSurvivors = std::array<bool, 256>;

class CTexture3d : public CTexture {
public:
    // second: null, or a volume of the same extent and pixel type uploaded
    // into the second set with its own filters.
    CTexture3d(const TELV::CImage& image, int internalFormat, int format, float magFilter, float minFilter,
               const TELV::CImage* second, float secondMagFilter, float secondMinFilter);
    ~CTexture3d() override;
    // Three floats: the viewing direction in volume coordinates.
    void Draw(const float* direction) override { Draw(direction, nullptr); }
    // With survivors (8-bit volumes), each slice is drawn only inside the
    // window tiles onto which a block of the volume projects that holds a
    // density whose fragments pass; every other fragment of the slice would
    // fail the alpha test. The slices themselves are those of the plain draw,
    // so the pixels drawn are the same. Without survivors, as above.
    void Draw(const float* direction, const TSurvivors* survivors);

    const std::vector<CBrick>& Bricks() const { return m_bricks; }
    const std::vector<std::uint32_t>& SecondTextureNames() const { return m_secondTextureNames; }
    const std::vector<std::uint32_t>& XSizes() const { return m_xSizes; }
    const std::vector<std::uint32_t>& YSizes() const { return m_ySizes; }
    const std::vector<std::uint32_t>& ZSizes() const { return m_zSizes; }

private:
    void Upload(const TELV::CImage& image, const CBrick& brick, unsigned name, float magFilter, float minFilter,
                int type);

    // Per brick and block of kBlockEdge voxels of its slicing box: the least
    // and largest density a sample inside the block reads (its voxels and
    // the layer around them that linear filtering reaches).
    struct StBlocks {
        int nx = 0, ny = 0, nz = 0;
        std::vector<std::array<unsigned char, 2>> range;
    };
    static constexpr int kBlockEdge = 4;
    void MeasureBlocks(const TELV::CImage& image, const CBrick& brick);
    // The window rectangles (x, y, w, h) of brick d's slices first to
    // first + count - 1 that can get a surviving fragment: slice k's are
    // rects[starts[k]] to rects[starts[k + 1]] (k counted from first);
    // false when they cannot be told (then all of the window).
    bool PlanSlices(std::size_t d, const double* normal, long long first, long long count,
                    const TSurvivors& survivors, std::vector<std::array<int, 4>>& rects,
                    std::vector<std::uint32_t>& starts) const;

    std::vector<CBrick> m_bricks;
    std::vector<StBlocks> m_blocks;
    std::vector<std::uint32_t> m_secondTextureNames;
    std::vector<std::uint32_t> m_xOffsets, m_yOffsets, m_zOffsets;
    std::vector<std::uint32_t> m_xSizes, m_ySizes, m_zSizes;
    bool m_bHasSecond = false;
};

}  // namespace Kalo
