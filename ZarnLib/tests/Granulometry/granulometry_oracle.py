"""Oracles of the sphere granulometry tests, from numpy and scipy.

  granulometry_oracle.py mask <dir> <seed> <x> <y> [<z>]
      a random union of balls (bytes 0/1) -> <dir>/in.raw (x fastest)
  granulometry_oracle.py ddt <dir> <foreground 0|1> <x> <y> [<z>]
      chessboard distances of the measured phase of in.raw (scipy's
      distance_transform_cdt, "no other phase" -1 written as 65533) -> ddt.raw (uint16)
  granulometry_oracle.py medial <dir> <foreground 0|1> <x> <y> [<z>]
      the medial-axis points of the squared distances (maximum_filter) -> medial.raw (float32)
  granulometry_oracle.py spheres <dir> <foreground 0|1> <medial 0|1> <x> <y> [<z>]
      the sphere image (float32) -> out.raw, and "key count" lines of every
      value of it -> counts.txt

Squared distances: from scipy's feature indices (exact integers); the
foreground is measured with an embedded border (a frame of background around
the image), the background without one. Spacing 1 throughout.
"""
import sys

import numpy as np
from scipy import ndimage


def shape_of(args):
    dims = [int(a) for a in args]
    return tuple(reversed(dims))  # (z,) y, x


def load(d, shape):
    return np.fromfile(d + "/in.raw", dtype=np.uint8).reshape(shape)


def squared_edt(img, fg):
    phase = img == 1 if fg else img == 0
    if fg:
        phase = np.pad(phase, 1, constant_values=False)
    idx = ndimage.distance_transform_edt(phase, return_distances=False, return_indices=True)
    grid = np.indices(phase.shape)
    d2 = np.sum((idx - grid) ** 2, axis=0).astype(np.float64)
    d2[~phase] = 0
    if fg:
        d2 = d2[tuple(slice(1, -1) for _ in range(img.ndim))]
    return d2.astype(np.float32)


def ddt(img, fg):
    phase = img == (1 if fg else 0)
    d = ndimage.distance_transform_cdt(phase.astype(np.uint8), metric="chessboard").astype(np.int64)
    d[d < 0] = 65533
    d = np.minimum(d, 65533)
    d[~phase] = 0
    return d.astype(np.uint16)


def medial(img, e, fg):
    d = ddt(img, fg)
    l = d.copy()
    for axis in range(img.ndim):
        l = np.maximum(l, ndimage.maximum_filter1d(d, 3, axis=axis, mode="nearest"))
    m = np.where(d == l, e, 0).astype(np.float32)
    c = ndimage.maximum_filter(e, size=3, mode="nearest")
    c = np.where(e == c, c, 0).astype(np.float32)
    return np.maximum(m, c)


def spheres(e):
    out = np.zeros(e.shape, dtype=np.float32)
    for d in np.unique(e[e > 0]):
        d = np.float32(d)
        root = np.sqrt(d, dtype=np.float32)
        radius = float(root)  # mean spacing 1
        value = np.float32(2) * root
        t = (radius - 1.0) ** 2
        reach = int(np.ceil(radius)) + 1
        rng = np.arange(-reach, reach + 1)
        offs = np.stack(np.meshgrid(*([rng] * e.ndim), indexing="ij"), -1).reshape(-1, e.ndim)
        offs = offs[(offs.astype(np.float64) ** 2).sum(1) <= t]
        centres = np.argwhere(e == d)
        for o in offs:
            pts = centres + o
            ok = np.all((pts >= 0) & (pts < np.array(e.shape)), axis=1)
            p = tuple(pts[ok].T)
            np.maximum.at(out, p, value)
    return out


def main():
    cmd, d = sys.argv[1], sys.argv[2]
    if cmd == "mask":
        seed = int(sys.argv[3])
        shape = shape_of(sys.argv[4:])
        rng = np.random.default_rng(seed)
        grid = np.indices(shape)
        img = np.zeros(shape, dtype=bool)
        for _ in range(max(3, int(np.prod(shape) ** (1 / len(shape))) // 3)):
            c = [rng.uniform(0, s) for s in shape]
            r = rng.uniform(1.5, max(2.0, min(shape) / 4))
            img |= sum((g - cc) ** 2 for g, cc in zip(grid, c)) <= r * r
        img.astype(np.uint8).tofile(d + "/in.raw")
        return
    if cmd == "ddt":
        fg = sys.argv[3] == "1"
        img = load(d, shape_of(sys.argv[4:]))
        ddt(img, fg).tofile(d + "/ddt.raw")
        return
    if cmd == "medial":
        fg = sys.argv[3] == "1"
        img = load(d, shape_of(sys.argv[4:]))
        medial(img, squared_edt(img, fg), fg).tofile(d + "/medial.raw")
        return
    if cmd == "spheres":
        fg = sys.argv[3] == "1"
        filt = sys.argv[4] == "1"
        img = load(d, shape_of(sys.argv[5:]))
        e = squared_edt(img, fg)
        if filt:
            e = medial(img, e, fg)
        out = spheres(e)
        out.tofile(d + "/out.raw")
        keys, counts = np.unique(out, return_counts=True)
        with open(d + "/counts.txt", "w") as f:
            for k, n in zip(keys, counts):
                f.write("%s %d\n" % (repr(float(k)), n))
        return
    raise SystemExit("unknown command " + cmd)


if __name__ == "__main__":
    main()
