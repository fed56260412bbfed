"""Independent oracle of the tools "countneighbors", "LabelToVisualization"
and "removewatersheds": numpy/scipy re-expressions checked exactly against the
raw results that the test wrote (x fastest; arrays are [z, y, x]).

Manifest lines (tab-separated, for paths may hold blanks):
  count <relation> <dtype> <nx> <ny> <nz> <src> <out> <dx,dy,dz;dx,dy,dz;...>
  vis <dtype> <n> <nx> <ny> <nz> <src> <out>
  rmws <dtype> <nx> <ny> <nz> <src> <out>
  small <fg|bg|labels> <dtype> <min> <nx> <ny> <nz> <src> <out> <offsets or ->
"""
import sys
import numpy as np
from scipy import ndimage
from skimage import morphology

DT = {"u8": np.uint8, "u16": np.uint16, "u32": np.uint32}


def load(path, dtype, nx, ny, nz):
    return np.fromfile(path, dtype=dtype).reshape(nz, ny, nx)


def shifted(a, dx, dy, dz):
    """The neighbour at (x+dx, y+dy, z+dz) of every pixel and whether it lies inside."""
    nz, ny, nx = a.shape
    val = np.zeros_like(a)
    ok = np.zeros(a.shape, dtype=bool)
    def rng(d, n):
        return slice(max(0, -d), n - max(0, d)), slice(max(0, d), n - max(0, -d))
    (tz, sz), (ty, sy), (tx, sx) = rng(dz, nz), rng(dy, ny), rng(dx, nx)
    val[tz, ty, tx] = a[sz, sy, sx]
    ok[tz, ty, tx] = True
    return val, ok


REL = {
    "equal": (1, lambda c, n: n == c), "notequal": (0, lambda c, n: n != c),
    "lower": (0, lambda c, n: c < n), "lowerequal": (1, lambda c, n: c <= n),
    "greater": (0, lambda c, n: c > n), "greaterequal": (1, lambda c, n: c >= n),
}


def count(relation, a, offsets):
    if relation == "countvalues":
        vals = [shifted(a, *o) for o in offsets]
        out = np.zeros(a.shape, dtype=np.uint8)
        for i, (v, ok) in enumerate(vals):
            new = ok.copy()
            for v2, ok2 in vals[:i]:
                new &= ~(ok2 & (v2 == v))
            out += new.astype(np.uint8)
        return out
    start, holds = REL[relation]
    out = np.full(a.shape, start, dtype=np.uint8)
    for o in offsets:
        v, ok = shifted(a, *o)
        out += (ok & holds(a, v)).astype(np.uint8)
    return out


def main():
    checked = bad = 0
    for line in open(sys.argv[1]):
        f = line.rstrip("\n").split("\t") if line.strip() else []
        if not f:
            continue
        if f[0] == "count":
            rel, dt, nx, ny, nz, src, out, offs = f[1], DT[f[2]], int(f[3]), int(f[4]), int(f[5]), f[6], f[7], f[8]
            a = load(src, dt, nx, ny, nz)
            offsets = [tuple(int(t) for t in o.split(",")) for o in offs.split(";")]
            want = count(rel, a, offsets)
            got = load(out, np.uint8, nx, ny, nz)
        elif f[0] == "vis":
            dt, n, nx, ny, nz, src, out = DT[f[1]], int(f[2]), int(f[3]), int(f[4]), int(f[5]), f[6], f[7]
            a = load(src, dt, nx, ny, nz).astype(np.int64)
            want = np.where(a == 0, 0, (255 // n) * (a % n + 1)).astype(np.uint8)
            got = load(out, np.uint8, nx, ny, nz)
        elif f[0] == "rmws":
            dt, nx, ny, nz, src, out = DT[f[1]], int(f[2]), int(f[3]), int(f[4]), f[5], f[6]
            a = load(src, dt, nx, ny, nz)
            size = 3 if nz > 1 else (1, 3, 3)
            want = np.where(a != 0, a, ndimage.grey_dilation(a, size=size, mode="reflect"))
            got = load(out, dt, nx, ny, nz)
        elif f[0] == "small":
            mode, dt, mn, nx, ny, nz, src, out, offs = f[1], DT[f[2]], int(f[3]), int(f[4]), int(f[5]), int(f[6]), f[7], f[8], f[9]
            a = load(src, dt, nx, ny, nz)
            got = load(out, dt, nx, ny, nz)
            if mode == "labels":
                want = morphology.remove_small_objects(a.copy(), min_size=mn)
            else:
                offsets = [tuple(int(t) for t in o.split(",")) for o in offs.split(";")]
                k = len(offsets)
                flat = nz == 1
                conn = {4: 1, 8: 2, 6: 1, 26: 3}.get(k)
                if flat and k == 6:
                    conn = None
                mask = (a == 1) if mode == "fg" else (a == 0)
                if conn is not None:
                    m2 = mask[0] if flat else mask
                    kept = morphology.remove_small_objects(m2, min_size=mn, connectivity=conn) if mode == "fg" \
                        else ~morphology.remove_small_holes(~m2, area_threshold=mn, connectivity=conn)
                    kept = kept[None] if flat else kept
                else:  # the 14- and 2-D 6-neighbourhoods as scipy structures
                    st = np.zeros((3, 3, 3), dtype=bool)
                    st[1, 1, 1] = True
                    for dx, dy, dz in offsets:
                        st[1 + dz, 1 + dy, 1 + dx] = True
                    lab, _ = ndimage.label(mask, structure=st)
                    sizes = np.bincount(lab.ravel())
                    kept = mask & (sizes[lab] >= mn)
                want = (kept if mode == "fg" else ~kept).astype(dt)
        else:
            continue
        checked += 1
        if not np.array_equal(want, got):
            bad += 1
            idx = np.argwhere(want != got)[:5]
            print("MISMATCH", " ".join(f[:3]), [(tuple(i), int(want[tuple(i)]), int(got[tuple(i)])) for i in idx])
    print(f"checked {checked} results, {bad} mismatches")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
