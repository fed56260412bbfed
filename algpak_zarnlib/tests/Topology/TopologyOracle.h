// The python oracles of the topology tests: per voxel of a binary volume the
// simple-point mark and the local Euler number, from scikit-image and scipy
// alone.
//
//   auto r = topotest::RunVoxelOracle(dir, {{"a.raw", X, Y, Z}});
//   ... dir.File("a.raw.marks.N26"), dir.File("a.raw.euler.N6") ...
//
// The 3x3x3 block of a voxel holds the image's bytes (cells beyond the image
// hold 2, neither foreground nor background). Local Euler number:
// euler_number(np.pad(block == 1, 1)) with connectivity 1 (N6) or 3 (N26);
// for N14_1 and N14_2 the Euler number of the clique complex of the
// 14-neighbourhood (vertices - edges + triangles - tetrahedra). Simple point
// (byte 1, marked 255): the Euler number with and without the voxel agree,
// the foreground without it is one scipy.ndimage.label component under the
// foreground structure and the background (bytes 0) one component under the
// background structure (26 for N6, 6 for N26, the same for N14_x). Outputs:
// "<file>.marks.<nb>" (uint8 0, 1, 255) and "<file>.euler.<nb>" (float32).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "telvtest/TestUtil.h"

namespace topotest {

struct StVolume {
    std::string file;
    std::int64_t X, Y, Z;
};

inline const char* VoxelOracleScript() {
    return R"PY(
import sys, os, itertools, numpy as np
from scipy import ndimage as ndi
from skimage.measure import euler_number
d = sys.argv[1]
N141 = [(-1,-1,-1),(0,-1,-1),(-1,0,-1),(0,0,-1),(-1,-1,0),(0,-1,0),(-1,0,0),(1,0,0),(0,1,0),(1,1,0),(0,0,1),(1,0,1),(0,1,1),(1,1,1)]
N142 = [(-1,-1,-1),(-1,0,-1),(0,0,-1),(0,1,-1),(-1,-1,0),(0,-1,0),(-1,0,0),(1,0,0),(0,1,0),(1,1,0),(0,-1,1),(0,0,1),(1,0,1),(1,1,1)]
ALL = [o for o in itertools.product((-1,0,1), repeat=3) if o != (0,0,0)]
def offsets(c):
    if c == 'N6': return [o for o in ALL if sum(map(abs, o)) == 1]
    if c == 'N26': return ALL
    return N141 if c == 'N14_1' else N142
def structure(c):
    st = np.zeros((3,3,3), bool); st[1,1,1] = True
    for x, y, z in offsets(c): st[z+1, y+1, x+1] = True
    return st
BG = {'N6': 'N26', 'N26': 'N6', 'N14_1': 'N14_1', 'N14_2': 'N14_2'}
CLIQUES = {}
def cliques(c):
    if c not in CLIQUES:
        n = set(offsets(c)); pos = [o for o in n if o > (0,0,0)]; types = []
        for k in (1, 2, 3):
            for comb in itertools.combinations(pos, k):
                pts = ((0,0,0),) + comb
                if all(tuple(a - b for a, b in zip(p, q)) in n for p, q in itertools.combinations(pts, 2)):
                    types.append(comb)
        CLIQUES[c] = types
    return CLIQUES[c]
def shifted(a, o):
    x, y, z = o; out = np.zeros_like(a); Z, Y, X = a.shape
    out[max(0,-z):Z-max(0,z), max(0,-y):Y-max(0,y), max(0,-x):X-max(0,x)] = a[max(0,z):Z-max(0,-z), max(0,y):Y-max(0,-y), max(0,x):X-max(0,-x)]
    return out
def euler(a, c):
    a = a.astype(bool)
    if c == 'N6': return euler_number(a, connectivity=1)
    if c == 'N26': return euler_number(a, connectivity=3)
    chi = int(a.sum())
    for comb in cliques(c):
        m = a.copy()
        for o in comb: m &= shifted(a, o)
        chi += (-1) ** len(comb) * int(m.sum())
    return chi
def block(b, z, y, x):
    Z, Y, X = b.shape
    w = np.full((3,3,3), 2, np.uint8)
    w[max(0,1-z):3-max(0,z+2-Z), max(0,1-y):3-max(0,y+2-Y), max(0,1-x):3-max(0,x+2-X)] = b[max(0,z-1):z+2, max(0,y-1):y+2, max(0,x-1):x+2]
    return w
def simple(w, c):
    obj = w == 1; bg = w == 0
    before = euler(np.pad(obj, 1), c)
    obj[1,1,1] = False; bg[1,1,1] = False
    if euler(np.pad(obj, 1), c) != before: return False
    if ndi.label(obj, structure(c))[1] != 1: return False
    return ndi.label(bg, structure(BG[c]))[1] == 1
for line in open(os.path.join(d, 'volumes.txt')):
    f, X, Y, Z, conns = line.split()
    X, Y, Z = int(X), int(Y), int(Z)
    b = np.fromfile(os.path.join(d, f), np.uint8).reshape(Z, Y, X)
    for c in conns.split(','):
        marks = b.copy(); eul = np.zeros(b.shape, np.float32)
        for z, y, x in itertools.product(range(Z), range(Y), range(X)):
            w = block(b, z, y, x)
            eul[z, y, x] = euler(np.pad(w == 1, 1), c)
            if b[z, y, x] == 1 and simple(w, c): marks[z, y, x] = 255
        marks.tofile(os.path.join(d, f + '.marks.' + c))
        eul.tofile(os.path.join(d, f + '.euler.' + c))
)PY";
}

// Runs the oracle over the volumes (raw files in dir) for the neighbourhoods.
inline telvtest::CommandResult RunVoxelOracle(const telvtest::TempDir& dir, const std::vector<StVolume>& volumes,
                                              const std::string& neighborhoods) {
    std::string text;
    for (const StVolume& v : volumes)
        text += v.file + " " + std::to_string(v.X) + " " + std::to_string(v.Y) + " " + std::to_string(v.Z) + " " +
                neighborhoods + "\n";
    telvtest::WriteFile(dir.File("volumes.txt"), text);
    return telvtest::RunPython(VoxelOracleScript(), {dir.Path()});
}

}  // namespace topotest
