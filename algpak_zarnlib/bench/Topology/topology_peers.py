"""Peers of the topology tools' benchmarks, single-threaded, on the data the
benchmark wrote: prints the seconds of the operation alone (reading the data
and building the structuring element excluded) and the peak resident memory
in bytes.

  topology_peers.py erosion <file> X Y Z <radius>    scipy binary_erosion with the open ball |d| < r
  topology_peers.py convexify <file> X Y Z           skimage convex_hull_image per label (on the
                                                     label's bounding box, one call per label)
  topology_peers.py skeletonize <file> X Y Z         skimage skeletonize_3d
"""
import os
os.environ.setdefault("OMP_NUM_THREADS", "1")
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import resource
import sys
import time

import numpy as np
from scipy import ndimage as ndi


def main():
    op, path = sys.argv[1], sys.argv[2]
    x, y, z = (int(v) for v in sys.argv[3:6])
    if op == "erosion":
        a = np.fromfile(path, np.uint8).reshape(z, y, x) != 0
        r = int(sys.argv[6])
        g = np.indices((2 * r + 1,) * 3) - r
        ball = (g ** 2).sum(axis=0) < r * r
        t = time.perf_counter()
        ndi.binary_erosion(a, ball, border_value=1)
        seconds = time.perf_counter() - t
    elif op == "convexify":
        from skimage.morphology import convex_hull_image
        labels = np.fromfile(path, np.uint8).reshape(z, y, x)
        t = time.perf_counter()
        out = labels.copy()
        for i, box in enumerate(ndi.find_objects(labels)):
            if box is None:
                continue
            v = i + 1
            hull = convex_hull_image(labels[box] == v, offset_coordinates=False)
            out[box][hull] = v
        seconds = time.perf_counter() - t
    elif op == "skeletonize":
        from skimage.morphology import skeletonize_3d
        a = np.fromfile(path, np.uint8).reshape(z, y, x)
        t = time.perf_counter()
        skeletonize_3d(a)
        seconds = time.perf_counter() - t
    else:
        raise SystemExit("unknown operation " + op)
    print(seconds, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)


main()
