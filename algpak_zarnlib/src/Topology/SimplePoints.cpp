/*
 * Decides for each foreground voxel of a volume whether it can go without changing the local
 * topology, and writes 255 where it can. The text picks two neighbour tables and an Euler id,
 * which become template arguments of one walk. That walk copies the image into a padded volume,
 * slides a foreground and a background mask along each row, and runs the Euler test before the
 * connectivity test. The lookup tables are built on first use and only read afterwards.
 */
#include "algpak_zarnlib/Topology/SimplePoints.h"
#include "algpak_zarnlib/Topology/SliceSteps.h"

#include <iterator>
#include <type_traits>

#include "ZarnBase/NeighborhoodTables.h"
#include "ZarnTransformation/SkeletonHelper.h"
#include "algpak_zarnlib/Topology/PaddedVolume.h"
#include "korlib2algo/Topology/SimplePoints.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace zarn {

namespace {

// The block's middle cell (1, 1, 1): 9 + 3 + 1 = 13.
constexpr std::uint32_t c_centre = 1u << 13;

// Bits of the 3x3 column at one x: bit 3 * (dy + 1) + (dz + 1).
inline std::uint32_t Column(const std::uint8_t* at, std::int64_t py, std::int64_t pyz, std::uint8_t cls) {
    // The pointer must stand at the column's lowest y and z. The result fills bits 0 to 8, so
    // callers shift it by 9 or 18 to place it as the second or third x of the block; the voxel at
    // at[py + pyz] lands in bit 4.
    std::uint32_t m = 0;
    for (int iz = 0; iz < 3; ++iz)
        for (int iy = 0; iy < 3; ++iy)
            if (at[iy * py + iz * pyz] & cls) m |= 1u << (3 * iy + iz);
    return m;
}

// The code of the 2x2x2 cell at block origin (bx, by, bz) in {0, 1}^3, bit
// cx + 2 cy + 4 cz for a set corner: ColumnCode[by][bz][cx][column bits].
struct StCellCodes {
    std::uint8_t t[2][2][2][512];
    StCellCodes() {
        for (int by = 0; by < 2; ++by)
            for (int bz = 0; bz < 2; ++bz)
                for (int cx = 0; cx < 2; ++cx)
                    for (int col = 0; col < 512; ++col) {
                        // Example: by = 1, bz = 0, cx = 0 and a column with only bit 4 set. The
                        // bit is met at cy = 0, cz = 1, since 3 * 1 + 1 = 4, and gives code 1 << 4
                        // = 16.
                        int code = 0;
                        for (int cy = 0; cy < 2; ++cy)
                            for (int cz = 0; cz < 2; ++cz)
                                if (col >> (3 * (by + cy) + (bz + cz)) & 1) code |= 1 << (cx + 2 * cy + 4 * cz);
                        t[by][bz][cx][col] = static_cast<std::uint8_t>(code);
                    }
    }
};

const StCellCodes& CellCodes() {
    static const StCellCodes codes;
    return codes;
}

// The change of the block's Euler number when the centre leaves the
// foreground: only the eight cells that hold the centre change.
inline std::int64_t EulerChange(std::uint32_t fg, const std::int64_t* e, const StCellCodes& cc) {
    const std::uint32_t col[3] = {fg & 511u, (fg >> 9) & 511u, (fg >> 18) & 511u};
    std::int64_t d = 0;
    for (int bx = 0; bx < 2; ++bx)
        for (int by = 0; by < 2; ++by)
            for (int bz = 0; bz < 2; ++bz) {
                // The two lookups fill different corners (cx = 0 from the nearer column, cx = 1
                // from the next), so OR joins them without overlap.
                const int code = cc.t[by][bz][0][col[bx]] | cc.t[by][bz][1][col[bx + 1]];
                // The block's middle cell is a different corner in each of the eight cells: corner
                // 7 for the cell at origin (0, 0, 0), corner 0 for the one at (1, 1, 1).
                const int centre = 1 << ((1 - bx) + 2 * (1 - by) + 4 * (1 - bz));
                // Summed as with the centre minus without it. The caller only compares the total
                // with 0, so the sign does not matter there.
                d += e[code] - e[code & ~centre];
            }
    return d;
}

}  // namespace

template <class Nb>
CellAdjacency MakeCellAdjacency() {
    CellAdjacency adj{};
    for (int ix = 0; ix < 3; ++ix)
        for (int iy = 0; iy < 3; ++iy)
            for (int iz = 0; iz < 3; ++iz)
                for (std::size_t k = 0; k < std::size(Nb::dx); ++k) {
                    const std::int64_t x = ix + Nb::dx[k], y = iy + Nb::dy[k], z = iz + Nb::dz[k];
                    // Neighbours outside the block are dropped, so paths cannot run through voxels
                    // beyond it. With the six face offsets, cell 0 keeps bits 1, 3 and 9.
                    if (x < 0 || y < 0 || z < 0 || x > 2 || y > 2 || z > 2) continue;
                    adj[static_cast<std::size_t>(9 * ix + 3 * iy + iz)] |= 1u << (9 * x + 3 * y + z);
                }
    return adj;
}

// Floods from one cell and checks that the flood reached all the others. Links are followed from a
// cell to its listed neighbours only, so the adjacency has to be symmetric for the answer not to
// depend on the starting cell.
bool IsOneComponent(std::uint32_t cells, const CellAdjacency& adjacency) {
    if (cells == 0) return false;
    // Isolates the lowest set bit as the seed: 10100 in binary gives 00100.
    std::uint32_t component = cells & (~cells + 1);
    std::uint32_t frontier = component;
    while (frontier != 0) {
        std::uint32_t grown = 0;
        do {
            grown |= adjacency[static_cast<std::size_t>(__builtin_ctz(frontier))];
            frontier &= frontier - 1;
        } while (frontier != 0);
        // Keeping only cells not reached before makes the frontier run empty, which ends the loop;
        // it also ensures __builtin_ctz never sees 0, for which it is undefined.
        frontier = grown & cells & ~component;
        component |= frontier;
    }
    return component == cells;
}

template <class Fg, class Bg, int EulerId>
bool MarkSimplePoints(const TELV::IImage& input, TELV::IImage& result, TELV::IProgress* progress) {
    std::int64_t euler[256];
    TELV::CSkeletonHelper::_ecoeff(euler, EulerId, false);
    static const CellAdjacency fgAdj = MakeCellAdjacency<Fg>();
    static const CellAdjacency bgAdj = MakeCellAdjacency<Bg>();
    const StCellCodes& cc = CellCodes();
    // The object and background tests: the topological numbers for the
    // 26/6 and 6/26 pairs, one component each in the block for the others.
    auto Connected = [](std::uint32_t fg, std::uint32_t bg, const CellAdjacency& fa, const CellAdjacency& ba) {
        if constexpr (std::is_same_v<Fg, TELV::CNeighborhood3dDiffN26> && std::is_same_v<Bg, TELV::CNeighborhood3dDiffN6>)
            return TELV::Algo::SimplePoints::IsSimple26(fg, bg);
        else if constexpr (std::is_same_v<Fg, TELV::CNeighborhood3dDiffN6> && std::is_same_v<Bg, TELV::CNeighborhood3dDiffN26>)
            return TELV::Algo::SimplePoints::IsSimple6(fg, bg);
        else
            return IsOneComponent(fg & ~c_centre, fa) && IsOneComponent(bg & ~c_centre, ba);
    };

    // One margin cell suffices, as the walk reads one voxel beyond the image on each side. Margin
    // cells carry neither class bit and so enter neither mask.
    Impl::StPaddedVolume v;
    Impl::ReadPaddedVolume(input, 1, v);
    const std::int64_t py = v.px, pyz = v.px * v.py;

    return Impl::ForEachSliceWritable<std::uint8_t>(
        result, progress, "Marking the simple points ...",
        [&](std::uint8_t* out, std::int64_t n, std::int64_t step, std::int64_t y, std::int64_t z) {
            // Column at padded x holds the voxels of image x - 1.
            const std::uint8_t* base = v.cells.data() + v.Index(-1, y - 1, z - 1);
            // Loads the columns for image x = -1 and x = 0; the loop adds the one at x + 1 before
            // testing voxel x.
            std::uint32_t fg = Column(base, py, pyz, 1) | Column(base + 1, py, pyz, 1) << 9;
            std::uint32_t bg = Column(base, py, pyz, 2) | Column(base + 1, py, pyz, 2) << 9;
            for (std::int64_t x = 0; x < n; ++x) {
                fg |= Column(base + x + 2, py, pyz, 1) << 18;
                bg |= Column(base + x + 2, py, pyz, 2) << 18;
                // The cheap centre test comes first, and the connectivity test runs only for
                // voxels that pass the Euler test.
                if ((fg & c_centre) && EulerChange(fg, euler, cc) == 0 && Connected(fg, bg, fgAdj, bgAdj))
                    out[x * step] = 255;
                // Moves the window one voxel on: the oldest column falls out and bits 18 to 26
                // become zero, which the OR at the top of the loop relies on.
                fg >>= 9;
                bg >>= 9;
            }
        });
}

bool MarkSimplePointsByName(const TELV::IImage& input, TELV::IImage& result, const std::string& neighborhood,
                            TELV::IProgress* progress) {
    using namespace TELV;
    if (neighborhood == "N6")
        return MarkSimplePoints<CNeighborhood3dDiffN6, CNeighborhood3dDiffN26, 12>(input, result, progress);
    if (neighborhood == "N26")
        return MarkSimplePoints<CNeighborhood3dDiffN26, CNeighborhood3dDiffN6, 21>(input, result, progress);
    if (neighborhood == "N14_1")
        return MarkSimplePoints<CNeighborhood3dDiffN14_1, CNeighborhood3dDiffN14_1, 15>(input, result, progress);
    if (neighborhood == "N14_2")
        return MarkSimplePoints<CNeighborhood3dDiffN14_2, CNeighborhood3dDiffN14_2, 18>(input, result, progress);
        throw CException("CMarkSimplePointsPlugin",
                         CString("Invalid neighborhood id '%1'.").Arg(neighborhood.c_str()).c_str(), nullptr);
}

// The template's body is in this source file, so other translation units can link only to tables
// instantiated here.
template CellAdjacency MakeCellAdjacency<TELV::CNeighborhood3dDiffN6>();
template CellAdjacency MakeCellAdjacency<TELV::CNeighborhood3dDiffN26>();
template CellAdjacency MakeCellAdjacency<TELV::CNeighborhood3dDiffN14_1>();
template CellAdjacency MakeCellAdjacency<TELV::CNeighborhood3dDiffN14_2>();

}  // namespace zarn
