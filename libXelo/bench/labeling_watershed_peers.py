"""Peers of the labeling and watershed benchmarks, timed on the data the C++
benchmark wrote (raw bytes, x fastest). Prints the seconds of the operation
alone, then the peak resident memory of the process in bytes.

    labeling_watershed_peers.py label26   data X Y Z   (scipy.ndimage.label, 26-connectivity, of data != 0)
    labeling_watershed_peers.py label6    data X Y Z   (the same, 6-connectivity: scipy's default structure)
    labeling_watershed_peers.py label26 data X Y Z mapped   (the same into a label array mapped in untimed)
    labeling_watershed_peers.py watershed data X Y Z   (skimage.segmentation.watershed, markers from the
                                                        local minima, connectivity 1)
"""
import os
import resource
import sys
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
import numpy as np
from scipy import ndimage as ndi
from skimage.segmentation import watershed


def main():
    op, path = sys.argv[1], sys.argv[2]
    X, Y, Z = (int(v) for v in sys.argv[3:6])
    a = np.fromfile(path, np.uint8).reshape(Z, Y, X)
    out = None
    if len(sys.argv) > 6 and sys.argv[6] == "mapped":
        out = np.ones(a.shape, np.int32)  # every page written before the timing
    if op == "label26":
        b = a != 0
        t = time.perf_counter()
        ndi.label(b, structure=np.ones((3, 3, 3), dtype=bool), output=out)
    elif op == "label6":
        b = a != 0
        t = time.perf_counter()
        ndi.label(b, output=out)
    elif op == "watershed":
        t = time.perf_counter()
        watershed(a, connectivity=1)
    else:
        raise SystemExit("unknown operation " + op)
    print(time.perf_counter() - t)
    print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)


main()
