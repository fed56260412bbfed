// The topology check of thinning results, in python (numpy, scipy,
// scikit-image): a result must lie inside its input, keep the voxels it must
// keep, have the input's number of components and of background components
// (its cavities and the outside) and, per input object, the same Euler
// number; optionally no simple point may be left in it, and no 2x2x2 block
// of voxels.
//
//   telvtest::TempDir dir;
//   ... write dir.File("in.raw"), dir.File("out.raw") (one byte per voxel, x fastest) ...
//   auto r = telvtest::CheckTopology(dir, {{X, Y, Z, "in.raw", "out.raw", "26", "", true}});
//   EXPECT_EQ(r.exitCode, 0) << r.output;
//
// Connectivities: "6", "26" (components by scipy.ndimage.label, Euler numbers
// by skimage.measure.euler_number), "14.1" and "14.2" (the 14-neighbourhoods
// of the 3-D neighbourhood tables; Euler number = vertices - edges +
// triangles - tetrahedra of the clique complex of the adjacency). A simple
// point is a voxel whose removal keeps the Euler number of its 3x3x3 block
// (cells beyond the image count as neither object nor background) and whose
// topological numbers are 1: for 26 one 26-component of the object among
// the 26 neighbours and one 6-component of the background among the 18 face
// and edge neighbours that touches a face of the voxel; for 6 the same with
// object and background exchanged; for 14.x one object and one background
// component in the block (the neighbourhood's own adjacency).
//
// The same definitions give the per-voxel oracle of the simple-point and
// local-Euler-number tools:
//
//   auto r = telvtest::RunVoxelOracle(dir, {{"a.raw", X, Y, Z}}, "N6,N26");
//   ... dir.File("a.raw.marks.N26"), dir.File("a.raw.euler.N6") ...
//
// Neighbourhoods there are named N6, N26, N14_1 and N14_2. Per voxel its 3x3x3
// block (cells beyond the image hold 2): "<file>.marks.<nb>" holds the
// image's bytes with the simple object voxels (byte 1) set to 255 (uint8),
// "<file>.euler.<nb>" the Euler number of the block's object voxels, padded
// by one background cell (float32).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "telvtest/TestUtil.h"

namespace telvtest {

struct TopologyRun {
    std::int64_t X, Y, Z;
    std::string input, result;  // file names inside the folder
    std::string connectivity;   // "6", "14.1", "14.2" or "26"
    std::string keep;           // voxels that must stay (file name), or empty
    bool noSimplePoint = false; // no simple point may be left (keep voxels apart)
    bool noBlock = false;       // no 2x2x2 block of voxels may be left
};

// The python definitions both scripts share: neighbourhoods, Euler numbers,
// the 3x3x3 block of a voxel and the simple-point test.
inline const char* TopologyDefinitions() {
    return R"PY(
import sys, os, itertools, numpy as np
from scipy import ndimage as ndi
from skimage.measure import euler_number
d = sys.argv[1]
N141 = [(-1,-1,-1),(0,-1,-1),(-1,0,-1),(0,0,-1),(-1,-1,0),(0,-1,0),(-1,0,0),(1,0,0),(0,1,0),(1,1,0),(0,0,1),(1,0,1),(0,1,1),(1,1,1)]
N142 = [(-1,-1,-1),(-1,0,-1),(0,0,-1),(0,1,-1),(-1,-1,0),(0,-1,0),(-1,0,0),(1,0,0),(0,1,0),(1,1,0),(0,-1,1),(0,0,1),(1,0,1),(1,1,1)]
ALL = [o for o in itertools.product((-1,0,1), repeat=3) if o != (0,0,0)]
def offsets(c):
    if c == '6': return [o for o in ALL if sum(map(abs, o)) == 1]
    if c == '26': return ALL
    return N141 if c == '14.1' else N142
def structure(c):
    st = np.zeros((3,3,3), bool); st[1,1,1] = True
    for x, y, z in offsets(c): st[z+1, y+1, x+1] = True
    return st
BG = {'6': '26', '26': '6', '14.1': '14.1', '14.2': '14.2'}
def shifted(a, o):
    x, y, z = o
    out = np.zeros_like(a)
    Z, Y, X = a.shape
    out[max(0,-z):Z-max(0,z), max(0,-y):Y-max(0,y), max(0,-x):X-max(0,x)] = a[max(0,z):Z-max(0,-z), max(0,y):Y-max(0,-y), max(0,x):X-max(0,-x)]
    return out
CLIQUES = {}
def cliques(c):
    if c not in CLIQUES:
        n = set(offsets(c))
        pos = [o for o in n if o > (0,0,0)]
        types = []
        for k in (1, 2, 3):
            for comb in itertools.combinations(pos, k):
                pts = ((0,0,0),) + comb
                if all(tuple(a - b for a, b in zip(p, q)) in n for p, q in itertools.combinations(pts, 2)):
                    types.append(comb)
        CLIQUES[c] = types
    return CLIQUES[c]
def euler(a, c):
    a = a.astype(bool)
    if c == '6': return euler_number(a, connectivity=1)
    if c == '26': return euler_number(a, connectivity=3)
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
N18 = np.ones((3,3,3), bool)
for z, y, x in itertools.product((0, 2), repeat=3): N18[z, y, x] = False
FACES = structure('6').copy(); FACES[1,1,1] = False
def touching_faces(cells, c):
    # components (adjacency c) of the cells among the 18 neighbours that hold a face neighbour
    lab = ndi.label(cells & N18, structure(c))[0]
    return len(set(lab[FACES & (lab > 0)].tolist()))
def simple_block(w, c):
    obj = w == 1; bg = w == 0
    before = euler(np.pad(obj, 1), c)
    obj[1,1,1] = False; bg[1,1,1] = False
    if euler(np.pad(obj, 1), c) != before: return False
    if c == '26': return ndi.label(obj, structure('26'))[1] == 1 and touching_faces(bg, '6') == 1
    if c == '6': return touching_faces(obj, '6') == 1 and ndi.label(bg, structure('26'))[1] == 1
    if ndi.label(obj, structure(c))[1] != 1: return False
    return ndi.label(bg, structure(BG[c]))[1] == 1
def simple(b, p, c):
    return simple_block(block(b, *p), c)
)PY";
}

inline std::string TopologyScript() {
    return std::string(TopologyDefinitions()) + R"PY(
bad = 0
for line in open(os.path.join(d, 'topology_runs.txt')):
    X, Y, Z, fin, fout, c, keep, nosimple, noblock = line.split()
    X, Y, Z = int(X), int(Y), int(Z)
    a = np.fromfile(os.path.join(d, fin), np.uint8).reshape(Z, Y, X) != 0
    braw = np.fromfile(os.path.join(d, fout), np.uint8).reshape(Z, Y, X)
    b = braw != 0
    st = structure(c)
    la, na = ndi.label(a, st)
    lb, nb = ndi.label(b, st)
    msg = []
    if (b & ~a).any(): msg.append('not a subset')
    if na != nb: msg.append(f'components {na} -> {nb}')
    bga, bgb = ndi.label(~a, structure(BG[c]))[1], ndi.label(~b, structure(BG[c]))[1]
    if bga != bgb: msg.append(f'background components {bga} -> {bgb}')
    for i in range(1, na + 1):
        ea = euler(la == i, c)
        eb = euler(b & (la == i), c)
        if ea != eb: msg.append(f'object {i}: euler {ea} -> {eb}')
    k = np.zeros_like(b)
    if keep != '-':
        k = np.fromfile(os.path.join(d, keep), np.uint8).reshape(Z, Y, X) != 0
        if (k & ~b).any(): msg.append(f'{int((k & ~b).sum())} kept voxels removed')
    if nosimple == '1':
        left = [tuple(p) for p in np.argwhere(b & ~k) if simple(braw, tuple(p), c)]
        if left: msg.append(f'{len(left)} simple points left, first {left[0][::-1]}')
    if noblock == '1':
        blocks = b[:-1, :-1, :-1] & b[1:, :-1, :-1] & b[:-1, 1:, :-1] & b[1:, 1:, :-1] & b[:-1, :-1, 1:] & b[1:, :-1, 1:] & b[:-1, 1:, 1:] & b[1:, 1:, 1:]
        if blocks.any(): msg.append(f'{int(blocks.sum())} 2x2x2 blocks left, first {tuple(np.argwhere(blocks)[0][::-1])}')
    if msg:
        bad += 1
        print(fout, c, '; '.join(msg[:4]))
    else:
        print(fout, c, 'ok', int(a.sum()), '->', int(b.sum()))
sys.exit(1 if bad else 0)
)PY";
}

// Runs the check over the runs (files inside dir); exit code 0 when all pass,
// the output names every failing run.
inline CommandResult CheckTopology(const TempDir& dir, const std::vector<TopologyRun>& runs) {
    std::string text;
    for (const TopologyRun& r : runs)
        text += std::to_string(r.X) + " " + std::to_string(r.Y) + " " + std::to_string(r.Z) + " " + r.input + " " +
                r.result + " " + r.connectivity + " " + (r.keep.empty() ? "-" : r.keep) + " " +
                (r.noSimplePoint ? "1" : "0") + " " + (r.noBlock ? "1" : "0") + "\n";
    WriteFile(dir.File("topology_runs.txt"), text);
    return RunPython(TopologyScript(), {dir.Path()});
}

// One volume of the per-voxel oracle: a raw file inside the folder.
struct VoxelOracleVolume {
    std::string file;
    std::int64_t X, Y, Z;
};

inline std::string VoxelOracleScript() {
    return std::string(TopologyDefinitions()) + R"PY(
NAMES = {'N6': '6', 'N26': '26', 'N14_1': '14.1', 'N14_2': '14.2'}
for line in open(os.path.join(d, 'volumes.txt')):
    f, X, Y, Z, names = line.split()
    X, Y, Z = int(X), int(Y), int(Z)
    b = np.fromfile(os.path.join(d, f), np.uint8).reshape(Z, Y, X)
    for nb in names.split(','):
        c = NAMES[nb]
        marks = b.copy(); eul = np.zeros(b.shape, np.float32)
        for z, y, x in itertools.product(range(Z), range(Y), range(X)):
            w = block(b, z, y, x)
            eul[z, y, x] = euler(np.pad(w == 1, 1), c)
            if b[z, y, x] == 1 and simple_block(w, c): marks[z, y, x] = 255
        marks.tofile(os.path.join(d, f + '.marks.' + nb))
        eul.tofile(os.path.join(d, f + '.euler.' + nb))
)PY";
}

// Runs the per-voxel oracle over the volumes for the neighbourhoods (names
// separated by commas).
inline CommandResult RunVoxelOracle(const TempDir& dir, const std::vector<VoxelOracleVolume>& volumes,
                                    const std::string& neighborhoods) {
    std::string text;
    for (const VoxelOracleVolume& v : volumes)
        text += v.file + " " + std::to_string(v.X) + " " + std::to_string(v.Y) + " " + std::to_string(v.Z) + " " +
                neighborhoods + "\n";
    WriteFile(dir.File("volumes.txt"), text);
    return RunPython(VoxelOracleScript(), {dir.Path()});
}

}  // namespace telvtest
