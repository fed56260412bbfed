"""Peers of the morphology and transform benchmarks, timed on the very data
the C++ benchmark wrote (raw bytes, x fastest). Prints the seconds of the
operation alone (reading the file is not timed).

    morphology_peers.py edt      data X Y Z
    morphology_peers.py erode5   data X Y Z
    morphology_peers.py erodefp  data X Y Z L0 ... L12   (footprint of the line element)
    morphology_peers.py erodesegments data X Y Z L0 ... L12   (its segments one after the other)
    morphology_peers.py skeleton data X Y Z
"""
import os
import sys
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
import numpy as np
from scipy import ndimage as ndi

STEPS = [(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 0), (-1, 1, 0), (1, 0, 1), (1, 0, -1),
         (0, 1, 1), (0, -1, 1), (1, 1, 1), (-1, 1, 1), (1, -1, 1), (-1, -1, 1)]


def footprint(lengths):
    """The Minkowski sum of the element's segments, placed as the erosion passes place them."""
    pts = {(0, 0, 0)}
    for d, L in enumerate(lengths):
        if L <= 1:
            continue
        h = L // 2
        ts = range(-h, h + 1) if L % 2 else range(-h, h)
        sx, sy, sz = STEPS[d]
        pts = {(x + t * sx, y + t * sy, z + t * sz) for (x, y, z) in pts for t in ts}
    r = max(max(abs(c) for c in p) for p in pts)
    fp = np.zeros((2 * r + 1,) * 3, bool)
    for (x, y, z) in pts:
        fp[z + r, y + r, x + r] = True
    return fp


def segments(lengths):
    """The footprints of the element's segments, placed as footprint() places them."""
    fps = []
    for d, L in enumerate(lengths):
        if L <= 1:
            continue
        h = L // 2
        ts = range(-h, h + 1) if L % 2 else range(-h, h)
        sx, sy, sz = STEPS[d]
        r = max(abs(t) for t in ts)
        fp = np.zeros((2 * r + 1,) * 3, bool)
        for t in ts:
            fp[t * sz + r, t * sy + r, t * sx + r] = True
        fps.append(fp)
    return fps


def main():
    op, path = sys.argv[1], sys.argv[2]
    X, Y, Z = (int(v) for v in sys.argv[3:6])
    a = np.fromfile(path, np.uint8).reshape(Z, Y, X)
    if op == "edt":
        m = a != 0
        t = time.perf_counter()
        ndi.distance_transform_edt(m)
    elif op == "erode5":
        t = time.perf_counter()
        ndi.grey_erosion(a, size=5, mode="reflect")
    elif op == "erodefp":
        fp = footprint([int(v) for v in sys.argv[6:19]])
        t = time.perf_counter()
        ndi.grey_erosion(a, footprint=fp, mode="reflect")
    elif op == "erodesegments":
        fps = segments([int(v) for v in sys.argv[6:19]])
        t = time.perf_counter()
        for fp in fps:
            a = ndi.grey_erosion(a, footprint=fp, mode="reflect")
    elif op == "skeleton":
        from skimage.morphology import skeletonize
        try:
            from skimage.morphology import skeletonize_3d as sk3
        except ImportError:
            sk3 = skeletonize
        m = a != 0
        t = time.perf_counter()
        sk3(m)
    else:
        raise SystemExit("unknown operation " + op)
    print(time.perf_counter() - t)


main()
