"""Peer of the field-feature benchmark, timed on the data the C++ benchmark
wrote (raw bytes, x fastest). Prints the seconds of the operation alone, then
the Euler number.

    field_features_peers.py euler26 data X Y Z   (skimage.measure.euler_number of data != 0, connectivity 3)
    field_features_peers.py euler6  data X Y Z   (the same with connectivity 1)
"""
import os
import sys
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
import numpy as np
from skimage.measure import euler_number


def main():
    op, path = sys.argv[1], sys.argv[2]
    X, Y, Z = (int(v) for v in sys.argv[3:6])
    a = np.fromfile(path, np.uint8).reshape(Z, Y, X)
    connectivity = {"euler26": 3, "euler6": 1}.get(op)
    if connectivity is None:
        raise SystemExit("unknown operation " + op)
    b = a != 0
    t = time.perf_counter()
    chi = euler_number(b, connectivity=connectivity)
    print(time.perf_counter() - t)
    print(chi)


main()
