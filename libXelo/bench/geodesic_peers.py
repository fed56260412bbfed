"""Peers of the geodesic benchmarks, timed on the data the C++ benchmark
wrote (raw bytes, x fastest). Prints the seconds of the operation alone.

    geodesic_peers.py recdil     data X Y Z H     (skimage reconstruction, marker = data - H, 6-connected)
    geodesic_peers.py hysteresis data X Y Z L H   (skimage apply_hysteresis_threshold, v >= L / v >= H)
"""
import os
import sys
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
import numpy as np
from scipy import ndimage as ndi
from skimage.filters import apply_hysteresis_threshold
from skimage.morphology import reconstruction


def main():
    op, path = sys.argv[1], sys.argv[2]
    X, Y, Z = (int(v) for v in sys.argv[3:6])
    a = np.fromfile(path, np.uint8).reshape(Z, Y, X)
    if op == "recdil":
        h = int(sys.argv[6])
        marker = np.where(a >= h, a - h, 0).astype(np.uint8)
        fp = ndi.generate_binary_structure(3, 1)
        t = time.perf_counter()
        reconstruction(marker, a, method="dilation", footprint=fp)
    elif op == "hysteresis":
        lo, hi = float(sys.argv[6]), float(sys.argv[7])
        t = time.perf_counter()
        apply_hysteresis_threshold(a, lo - 0.5, hi - 0.5)
    else:
        raise SystemExit("unknown operation " + op)
    print(time.perf_counter() - t)


main()
