"""Peers of the granulometry benchmarks, timed on the data the C++ benchmark
wrote (a binary volume, uint8, x fastest). Prints the processor seconds of the
operation alone, then the peak resident memory in bytes.

    granulometry_peers.py cdt    data.u8 X Y Z   scipy.ndimage.distance_transform_cdt(metric='chessboard')
                                                 of the foreground
    granulometry_peers.py medial data.u8 X Y Z   the medial-axis point filter as a scipy script: chessboard
                                                 distances, maximum_filter1d along each axis, maximum_filter
                                                 of size 3 over the squared distances (computed untimed first)
"""
import os
import resource
import sys
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
import numpy as np
from scipy import ndimage


def main():
    op, path = sys.argv[1], sys.argv[2]
    X, Y, Z = (int(v) for v in sys.argv[3:6])
    a = np.fromfile(path, np.uint8).reshape(Z, Y, X)
    if op == "cdt":
        t = time.process_time()
        ndimage.distance_transform_cdt(a, metric="chessboard")
    elif op == "medial":
        e = (ndimage.distance_transform_edt(np.pad(a, 1)) ** 2).astype(np.float32)[1:-1, 1:-1, 1:-1]
        t = time.process_time()
        d = ndimage.distance_transform_cdt(a, metric="chessboard")
        l = d.copy()
        for axis in range(3):
            np.maximum(l, ndimage.maximum_filter1d(d, 3, axis=axis, mode="nearest"), out=l)
        m = np.where(d == l, e, np.float32(0))
        c = ndimage.maximum_filter(e, size=3, mode="nearest")
        c = np.where(e == c, c, np.float32(0))
        np.maximum(m, c, out=m)
    else:
        raise SystemExit("unknown operation " + op)
    print(time.process_time() - t)
    print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)


if __name__ == "__main__":
    main()
