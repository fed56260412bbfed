"""Peers of the threshold and distance benchmarks, timed on the data the C++
benchmark wrote (raw bytes, x fastest). Prints the seconds of the operation
alone.

    thresholds_distances_peers.py niblack data X Y Z W   (skimage threshold_niblack, window 2W+1, k=0.2,
                                                          and the comparison a > t)
    thresholds_distances_peers.py edt     data X Y Z AXIS (scipy distance_transform_edt of data != 0 with
                                                          sampling 1 along AXIS (x, y or z), 1e6 along the others)
    thresholds_distances_peers.py edt3    data X Y Z      (scipy distance_transform_edt of data == 0, unit sampling)
"""
import os
import sys
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
import numpy as np
from scipy import ndimage as ndi


def main():
    op, path = sys.argv[1], sys.argv[2]
    X, Y, Z = (int(v) for v in sys.argv[3:6])
    a = np.fromfile(path, np.uint8).reshape(Z, Y, X)
    if op == "niblack":
        from skimage.filters import threshold_niblack
        w = int(sys.argv[6])
        t = time.perf_counter()
        m = a > threshold_niblack(a, window_size=2 * w + 1, k=0.2)
    elif op == "edt":
        axis = {"x": 2, "y": 1, "z": 0}[sys.argv[6]]
        sampling = [1e6, 1e6, 1e6]
        sampling[axis] = 1.0
        b = a != 0
        t = time.perf_counter()
        ndi.distance_transform_edt(b, sampling=sampling)
    elif op == "edt3":
        b = a == 0
        t = time.perf_counter()
        ndi.distance_transform_edt(b)
    else:
        raise SystemExit("unknown operation " + op)
    print(time.perf_counter() - t)


main()
