"""Peers of the measurement benchmarks, timed on the data the C++ benchmark
wrote (raw, x fastest). Prints the seconds of the operation alone (graph
building and loading not counted), then a check number.

    measurement_peers.py extract      data.u16 X Y Z  scipy.ndimage.find_objects + numpy.bincount
    measurement_peers.py regionprops  data.u16 X Y Z  skimage.measure.regionprops_table
                                                      (area, bbox, centroid, euler_number)
    measurement_peers.py tortuosity   data.u8  X Y Z  scipy.sparse.csgraph.dijkstra from the x = 0
                                                      pores, weights 3/4/5, 26-neighbour graph
    measurement_peers.py glcm3d       data.u8  X Y Z  numpy.bincount of the 13 displacements
    measurement_peers.py glcm2d       data.u8  X Y 1  skimage.feature.graycomatrix, 4 angles
"""
import os
import sys
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
import numpy as np

DIRECTIONS = [(1, 0, 0), (1, 1, 0), (0, 1, 0), (1, -1, 0), (1, 0, 1), (1, 1, 1), (0, 1, 1), (1, -1, 1),
              (1, 0, -1), (1, 1, -1), (0, 1, -1), (1, -1, -1), (0, 0, 1)]


def pore_graph(vol):
    from scipy.sparse import coo_matrix
    Z, Y, X = vol.shape
    idx = -np.ones(vol.shape, np.int64)
    mask = vol == 1
    idx[mask] = np.arange(mask.sum())
    rows, cols, ws = [], [], []
    for dz in (-1, 0, 1):
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                k = (dx != 0) + (dy != 0) + (dz != 0)
                if k == 0:
                    continue
                s = tuple(slice(max(0, -d), n - max(0, d)) for d, n in zip((dz, dy, dx), (Z, Y, X)))
                t = tuple(slice(max(0, d), n + min(0, d)) for d, n in zip((dz, dy, dx), (Z, Y, X)))
                a, b = idx[s], idx[t]
                ok = (a >= 0) & (b >= 0)
                rows.append(a[ok]); cols.append(b[ok]); ws.append(np.full(ok.sum(), (3, 4, 5)[k - 1], np.float64))
    n = int(mask.sum())
    g = coo_matrix((np.concatenate(ws), (np.concatenate(rows), np.concatenate(cols))), shape=(n, n)).tocsr()
    return g, idx


def main():
    op, path = sys.argv[1], sys.argv[2]
    X, Y, Z = (int(v) for v in sys.argv[3:6])
    if op in ("extract", "regionprops"):
        a = np.fromfile(path, np.uint16).reshape(Z, Y, X)
        if op == "extract":
            from scipy import ndimage as ndi
            t = time.perf_counter()
            boxes = ndi.find_objects(a)
            counts = np.bincount(a.ravel())
            elapsed = time.perf_counter() - t
            check = len(boxes) + int(counts[1])
        else:
            from skimage.measure import regionprops_table
            t = time.perf_counter()
            table = regionprops_table(a, properties=("area", "bbox", "centroid", "euler_number"))
            elapsed = time.perf_counter() - t
            check = len(table["area"])
    elif op == "tortuosity":
        from scipy.sparse.csgraph import dijkstra
        a = np.fromfile(path, np.uint8).reshape(Z, Y, X)
        g, idx = pore_graph(a)
        start = idx[:, :, 0]
        sources = start[start >= 0]
        t = time.perf_counter()
        dist = dijkstra(g, indices=sources, min_only=True)
        elapsed = time.perf_counter() - t
        end = idx[:, :, X - 1]
        d = dist[end[end >= 0]]
        check = int(np.isfinite(d).sum())
    elif op == "glcm3d":
        a = np.fromfile(path, np.uint8).reshape(Z, Y, X)
        t = time.perf_counter()
        total = 0
        for dx, dy, dz in DIRECTIONS:
            s = tuple(slice(max(0, -d), n - max(0, d)) for d, n in zip((dz, dy, dx), (Z, Y, X)))
            e = tuple(slice(max(0, d), n + min(0, d)) for d, n in zip((dz, dy, dx), (Z, Y, X)))
            m = np.bincount((a[s].astype(np.intp) << 8 | a[e]).ravel(), minlength=65536)
            total += int(m[0])
        elapsed = time.perf_counter() - t
        check = total
    elif op == "glcm2d":
        from skimage.feature import graycomatrix
        a = np.fromfile(path, np.uint8).reshape(Y, X)
        t = time.perf_counter()
        p = graycomatrix(a, [1], [0, np.pi / 4, np.pi / 2, 3 * np.pi / 4], levels=256, symmetric=False)
        elapsed = time.perf_counter() - t
        check = int(p[0, 0].sum())
    else:
        raise SystemExit("unknown operation " + op)
    print(elapsed)
    print(check)


main()
