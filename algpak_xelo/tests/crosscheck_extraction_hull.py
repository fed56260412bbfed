"""Independent numpy recomputation of label extraction and of the discrete
convex hull. The hull is recomputed by brute force: the direction table is
built here from its definition, and every pixel is tested against every
half-space pair of the foreground's extreme projections. The manifest's lines
hold tab-separated fields, for paths may hold blanks."""
import sys

import numpy as np


def fail(msg):
    print(msg)
    sys.exit(1)


def directions():
    table = [(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 0), (-1, 1, 0), (1, 0, 1), (1, 0, -1),
             (0, 1, 1), (0, -1, 1), (1, 1, 1), (-1, 1, 1), (1, -1, 1), (1, 1, -1)]
    for k in (1, 2, 3):
        m = 2 ** k
        odd = range(1, m, 2)
        for a in odd:
            b = m
            table += [(a, b, 0), (-a, b, 0), (b, a, 0), (-b, a, 0), (a, 0, b), (a, 0, -b),
                      (b, 0, a), (b, 0, -a), (0, a, b), (0, -a, b), (0, b, a), (0, -b, a)]
        for a in odd:
            b = m
            for s in ((1, 1, 1), (-1, 1, 1), (1, -1, 1), (1, 1, -1)):
                for t in ((b, a, a), (a, b, a), (a, a, b), (b, b, a), (a, b, b), (b, a, b)):
                    table.append((s[0] * t[0], s[1] * t[1], s[2] * t[2]))
    assert len(table) == 265
    return np.array(table, dtype=np.int64)


COUNTS = {0: 13, 1: 49, 2: 121, 3: 265}


def hull(img, level):
    z, y, x = np.indices(img.shape)
    pts = np.stack([x.ravel(), y.ravel(), z.ravel()], axis=1).astype(np.int64)
    fg = img.ravel() != 0
    out = np.zeros(img.size, dtype=np.uint8)
    if fg.any():
        d = directions()[:COUNTS[level]]
        proj = pts @ d.T                      # pixels x directions
        hi = proj[fg].max(axis=0)
        lo = proj[fg].min(axis=0)
        inside = np.all((proj >= lo) & (proj <= hi), axis=1)
        out[inside] = 128
    out[fg] = 255
    return out.reshape(img.shape)


def main():
    lines = [l.rstrip("\n").split("\t") for l in open(sys.argv[1]) if l.strip()]
    for f in lines:
        if f[0] == "extract":
            nx, ny, nz, label, box, ox, oy, oz = map(int, f[1:9])
            img = np.fromfile(f[9], dtype=np.uint16).reshape(nz, ny, nx)
            got = np.fromfile(f[10], dtype=np.uint16).reshape(oz, oy, ox)
            mask = np.where(img == label, label if label else 1, 0).astype(np.uint16)
            if box:
                zz, yy, xx = np.where(img == label)
                mask = mask[zz.min():zz.max() + 1, yy.min():yy.max() + 1, xx.min():xx.max() + 1]
            if mask.shape != got.shape or not np.array_equal(mask, got):
                fail("extraction mismatch: %s" % " ".join(f[:9]))
        elif f[0] == "hull":
            nx, ny, nz, level = map(int, f[1:5])
            img = np.fromfile(f[5], dtype=np.uint8).reshape(nz, ny, nx)
            got = np.fromfile(f[6], dtype=np.uint8).reshape(nz, ny, nx)
            want = hull(img, level)
            if not np.array_equal(want, got):
                bad = np.argwhere(want != got)
                fail("hull mismatch level %d at %d pixels, first (z,y,x) %s want %d got %d" %
                     (level, len(bad), tuple(bad[0]), want[tuple(bad[0])], got[tuple(bad[0])]))
            if level == 3 and not (got == 128).any():
                fail("hull test without added pixels")
        else:
            fail("unknown line " + f[0])
    print("checked %d lines" % len(lines))


main()
