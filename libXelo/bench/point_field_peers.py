"""Peers of the point-field benchmarks, timed on the data the C++ benchmark
wrote (float64, row by row). Prints the seconds of the operation alone, then
its result figure.

    point_field_peers.py savetxt  points N D                (numpy.savetxt, "%f " per coordinate;
                                                               prints the bytes written)
    point_field_peers.py hardcore points N D marks L r      (cKDTree(boxsize=L).query_pairs(r) and the
                                                               birth-mark rule; prints the points kept)
"""
import os
import sys
import tempfile
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
import numpy as np
from scipy.spatial import cKDTree


def main():
    op, path, n, d = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    p = np.fromfile(path, np.float64).reshape(n, d)
    if op == "savetxt":
        fd, out = tempfile.mkstemp(suffix=".txt")
        os.close(fd)
        t = time.perf_counter()
        np.savetxt(out, p, fmt="%f", delimiter=" ", newline=" \n")
        seconds = time.perf_counter() - t
        figure = os.path.getsize(out)
        os.remove(out)
    elif op == "hardcore":
        marks = np.fromfile(sys.argv[5], np.float64)
        L, r = float(sys.argv[6]), float(sys.argv[7])
        t = time.perf_counter()
        q = np.where(p >= L, p - L, p)  # the torus holds the upper face at 0
        pairs = cKDTree(q, boxsize=L).query_pairs(r * (1 - 1e-12), output_type="ndarray")
        a, b = pairs[:, 0], pairs[:, 1]
        lo, hi = np.minimum(a, b), np.maximum(a, b)
        loser = np.where(marks[lo] > marks[hi], lo, hi)
        gone = np.zeros(n, dtype=bool)
        gone[loser] = True
        seconds = time.perf_counter() - t
        figure = int(n - gone.sum())
    else:
        raise SystemExit("unknown operation " + op)
    print(seconds)
    print(figure)


main()
