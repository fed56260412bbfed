"""Peers of the point-field benchmarks, timed on the data the C++ benchmark
wrote (float64, row by row). Prints the seconds of the operation alone, then
its result figure.

    point_field_peers.py savetxt  points N D                (numpy.savetxt, "%f " per coordinate;
                                                               prints the bytes written)
    point_field_peers.py hardcore points N D marks L r      (cKDTree(boxsize=L).query_pairs(r) and the
                                                               birth-mark rule; prints the points kept)
    point_field_peers.py voronoi points N D labels n        (cKDTree(points).query(every voxel of n^3),
                                                               workers=1; prints the voxels whose label
                                                               differs from the uint16 labels given)
    point_field_peers.py boolean germs N D n R              (cKDTree(germs).query(every voxel of n^3,
                                                               distance_upper_bound=R); prints the covered
                                                               voxels)
    point_field_peers.py kdtree points N D rmax step        (cKDTree(points).count_neighbors(itself) at the
                                                               radii 0, step, ... up to rmax, tree included;
                                                               prints the pairs within rmax)
    point_field_peers.py kfunction points N D ours L        (K of the translation correction from pdist,
                                                               argsort and cumsum at the radii of our rows;
                                                               prints the largest relative difference)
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
    elif op == "voronoi":
        ours = np.fromfile(sys.argv[5], np.uint16)
        m = int(sys.argv[6])
        axis = np.arange(m, dtype=np.float64)
        z, y, x = np.meshgrid(axis, axis, axis, indexing="ij")
        grid = np.stack([x.ravel(), y.ravel(), z.ravel()], -1)
        del x, y, z
        t = time.perf_counter()
        _, labels = cKDTree(p).query(grid, workers=1)
        seconds = time.perf_counter() - t
        figure = int(np.sum(labels != ours))
    elif op == "boolean":
        m, R = int(sys.argv[5]), float(sys.argv[6])
        axis = np.arange(m, dtype=np.float64)
        z, y, x = np.meshgrid(axis, axis, axis, indexing="ij")
        grid = np.stack([x.ravel(), y.ravel(), z.ravel()], -1)
        del x, y, z
        t = time.perf_counter()
        dist, _ = cKDTree(p).query(grid, distance_upper_bound=R * (1 + 1e-12), workers=1)
        covered = np.isfinite(dist)
        seconds = time.perf_counter() - t
        figure = int(covered.sum())
    elif op == "kfunction":
        from scipy.spatial.distance import pdist
        ours = np.fromfile(sys.argv[5], np.float64).reshape(-1, 2)
        L = float(sys.argv[6])
        t = time.perf_counter()
        dist = pdist(p)
        i, j = np.triu_indices(n, 1)
        w = (L - np.abs(p[i, 0] - p[j, 0])) * (L - np.abs(p[i, 1] - p[j, 1]))
        order = np.argsort(dist)
        S = np.cumsum(1.0 / w[order]) * (L * L) ** 2
        k = np.searchsorted(dist[order], ours[:, 0], side="right") - 1
        K = np.where(k >= 0, S[np.maximum(k, 0)], 0.0) / (n * (n - 1) / 2)
        seconds = time.perf_counter() - t
        figure = float(np.max(np.abs(K - ours[:, 1]) / np.maximum(np.abs(K), 1e-300)))
    elif op == "kdtree":
        rmax, step = float(sys.argv[5]), float(sys.argv[6])
        radii = np.arange(int(np.ceil(rmax / step)) + 1) * step
        t = time.perf_counter()
        tree = cKDTree(p)
        counts = tree.count_neighbors(tree, radii)
        seconds = time.perf_counter() - t
        figure = float((counts[-1] - n) / 2)
    else:
        raise SystemExit("unknown operation " + op)
    print(seconds)
    print(figure)


main()
