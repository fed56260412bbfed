// Simple points from their definition, for checking the fast tests. A voxel
// x of a 26-connected object (6-connected background) is simple when
// removing it is a deformation of the object: the closed unit cube of x
// meets the union of the closed cubes of the other object voxels in a
// contractible set. That set lies on the surface of the cube, a sphere made
// of 26 cells (8 corners, 12 edges, 6 faces, one for each neighbour of x),
// and is the union of the closed cells of the object neighbours; a part of a
// sphere is contractible exactly when it is not empty, connected, and leaves
// a connected, non-empty rest. For a 6-connected object (26-connected
// background) removing x from the object is adding it to the background, so
// the same test runs on the background neighbours.
//
//   // bit (dx + 1) + 3 (dy + 1) + 9 (dz + 1) set for an object voxel; every
//   // other cell of the block is background; the centre (bit 13) is x.
//   bool s = telvtest::SimpleByDefinition(config, 26);   // object 26, background 6
//   bool t = telvtest::SimpleByDefinition(config, 6);    // object 6, background 26
#pragma once

#include <array>
#include <cstdint>

namespace telvtest {

namespace simpleoracle {

// The cells of the cube's surface by the bit of their neighbour: for each,
// the cells in its closure (itself, and for a face its edges and corners,
// for an edge its two corners): cell a lies in the closure of cell b when a
// agrees with b on every axis where b is not 0.
struct StSurface {
    std::array<std::uint32_t, 27> closure{};
    std::array<std::uint32_t, 27> touching{};  // cells whose closure holds it or that its closure holds
    StSurface() {
        for (int b = 0; b < 27; ++b)
            for (int a = 0; a < 27; ++a) {
                if (a == 13 || b == 13) continue;
                const int ad[3] = {a % 3 - 1, a / 3 % 3 - 1, a / 9 - 1}, bd[3] = {b % 3 - 1, b / 3 % 3 - 1, b / 9 - 1};
                bool in = true;
                for (int i = 0; i < 3; ++i) in = in && (bd[i] == 0 || ad[i] == bd[i]);
                if (in) {
                    closure[static_cast<std::size_t>(b)] |= 1u << a;
                    touching[static_cast<std::size_t>(b)] |= 1u << a;
                    touching[static_cast<std::size_t>(a)] |= 1u << b;
                }
            }
    }
};

inline const StSurface& Surface() {
    static const StSurface s;
    return s;
}

inline bool Connected(std::uint32_t cells) {
    if (cells == 0) return false;
    std::uint32_t reached = cells & (~cells + 1), todo = reached;
    while (todo != 0) {
        const int c = __builtin_ctz(todo);
        todo &= todo - 1;
        const std::uint32_t more = Surface().touching[static_cast<std::size_t>(c)] & cells & ~reached;
        reached |= more;
        todo |= more;
    }
    return reached == cells;
}

// Whether the union of the closed cells of the neighbours (bits, centre not
// read) is contractible.
inline bool AttachmentContractible(std::uint32_t neighbours) {
    constexpr std::uint32_t all = ((1u << 27) - 1) & ~(1u << 13);
    std::uint32_t attached = 0;
    for (int b = 0; b < 27; ++b)
        if (b != 13 && (neighbours >> b & 1u)) attached |= Surface().closure[static_cast<std::size_t>(b)];
    return Connected(attached) && Connected(all & ~attached);
}

}  // namespace simpleoracle

// Whether the centre of the configuration (taken as object) is simple for the
// object adjacency 26 or 6 (background 6 or 26).
inline bool SimpleByDefinition(std::uint32_t config, int objectAdjacency) {
    constexpr std::uint32_t all = ((1u << 27) - 1) & ~(1u << 13);
    const std::uint32_t object = config & all;
    return simpleoracle::AttachmentContractible(objectAdjacency == 26 ? object : all & ~object);
}

}  // namespace telvtest
