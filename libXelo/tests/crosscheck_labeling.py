"""scipy / skimage / brute-force oracle of the labeling and distance algorithms.

Manifest lines (tab-separated, for paths may hold blanks; raw files, x fastest):
  <op> <dtype> <X> <Y> <Z|0 for 2-D> <offsets dx,dy,dz;...> <arg> <input> <result>
op:
  label   scipy.ndimage.label of (input == arg), arg the phase byte; result u32
  cdt     scipy.ndimage.distance_transform_cdt of (input == arg) with the
          neighbourhood as metric, no background giving 65533; result u16
  ues     ultimate eroded set: skimage local_maxima (allow_borders) of the
          foreground's cdt, restricted to distances above 0; result u8
  qfz     quasi-flat zones by a brute-force flood in raster order (arg the
          variation, integer images); result u32
Prints one line per case and "<n> mismatches" at the end.
"""
import sys
from collections import deque

import numpy as np
from scipy import ndimage as ndi
from skimage.morphology import local_maxima

DT = {"u8": np.uint8, "u16": np.uint16, "u32": np.uint32}


def footprint(offs, ndim):
    fp = np.zeros((3,) * ndim, dtype=bool)
    fp[(1,) * ndim] = True
    for o in offs.split(";"):
        dx, dy, dz = (int(c) for c in o.split(","))
        fp[(dz + 1, dy + 1, dx + 1) if ndim == 3 else (dy + 1, dx + 1)] = True
    return fp


def cdt(s, fp):
    if not s.any():
        return np.zeros(s.shape, np.uint16)
    if s.all():
        return np.full(s.shape, 65533, np.uint16)
    d = ndi.distance_transform_cdt(s, metric=fp)
    return np.minimum(d, 65533).astype(np.uint16)


def qfz(img, offs, m):
    shape = img.shape
    lab = np.zeros(shape, np.uint32)
    steps = []
    for o in offs.split(";"):
        dx, dy, dz = (int(c) for c in o.split(","))
        steps.append((dz, dy, dx) if len(shape) == 3 else (dy, dx))
    n = 0
    v = img.astype(np.int64)
    for p in np.ndindex(*shape):
        if lab[p]:
            continue
        n += 1
        lab[p] = n
        seed = v[p]
        q = deque([p])
        while q:
            c = q.popleft()
            for s in steps:
                r = tuple(a + b for a, b in zip(c, s))
                if any(k < 0 or k >= e for k, e in zip(r, shape)):
                    continue
                if lab[r] == 0 and abs(v[r] - seed) <= m:
                    lab[r] = n
                    q.append(r)
    return lab


def main(manifest):
    bad = 0
    for line in open(manifest):
        if not line.strip():
            continue
        op, dt, X, Y, Z, offs, arg, fin, fres = line.rstrip("\n").split("\t")
        X, Y, Z = int(X), int(Y), int(Z)
        shape = (Z, Y, X) if Z else (Y, X)
        img = np.fromfile(fin, dtype=DT[dt]).reshape(shape)
        fp = footprint(offs, len(shape))
        if op == "label":
            want, _ = ndi.label(img == int(arg), structure=fp)
            got = np.fromfile(fres, dtype=np.uint32).reshape(shape)
        elif op == "cdt":
            want = cdt(img == int(arg), fp)
            got = np.fromfile(fres, dtype=np.uint16).reshape(shape)
        elif op == "ues":
            d = cdt(img == 1, fp)
            want = (local_maxima(d, footprint=fp, allow_borders=True) & (d > 0)).astype(np.uint8)
            got = np.fromfile(fres, dtype=np.uint8).reshape(shape)
        elif op == "qfz":
            want = qfz(img, offs, float(arg))
            got = np.fromfile(fres, dtype=np.uint32).reshape(shape)
        else:
            raise SystemExit("unknown op " + op)
        n = int(np.count_nonzero(want.astype(np.int64) != got.astype(np.int64)))
        print(op, dt, shape, int(fp.sum()) - 1, "neighbours, arg", arg, ":", n, "differ")
        bad += n != 0
    print(bad, "mismatches")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
