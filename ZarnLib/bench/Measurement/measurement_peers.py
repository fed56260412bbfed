"""Peers of the measurement benchmarks, timed on the data the C++ benchmark
wrote (raw uint8, x fastest). Prints the processor seconds of the operation
alone (one thread), then the peak resident memory in bytes.

    measurement_peers.py euler      data X Y Z   skimage.measure.euler_number(a, connectivity=3)
    measurement_peers.py spherical  data X Y Z   scipy.ndimage.distance_transform_edt(a == 0) in float32,
                                                 then numpy.unique(return_counts=True)
    measurement_peers.py labels     data X Y Z   scipy.ndimage.find_objects + numpy.bincount of uint32 labels
    measurement_peers.py objects    data X Y Z   skimage.measure.regionprops of uint16 labels with area, bbox,
                                                 euler_number and feret_diameter_max
    measurement_peers.py geodesic   data X Y Z   skimage.graph.MCP_Geometric over the pores (value 1)
                                                 from the face x = 0 (one pass of the tortuosity)
"""
import os
import resource
import sys
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
import numpy as np


def main():
    op, path = sys.argv[1], sys.argv[2]
    X, Y, Z = (int(v) for v in sys.argv[3:6])
    a = np.fromfile(path, {"labels": np.uint32, "objects": np.uint16, "regionprops_table": np.uint16}.get(op, np.uint8)).reshape(Z, Y, X)
    if op == "objects":
        from skimage.measure import regionprops
        t = time.process_time()
        for p in regionprops(a.astype(np.int32)):
            p.area, p.bbox, p.euler_number, p.feret_diameter_max
    elif op == "regionprops_table":
        from skimage.measure import regionprops_table
        t = time.process_time()
        regionprops_table(a, properties=("area", "bbox", "centroid", "inertia_tensor"))
    elif op == "labels":
        from scipy import ndimage
        t = time.process_time()
        ndimage.find_objects(a)
        np.bincount(a.ravel())
    elif op == "euler":
        from skimage.measure import euler_number
        t = time.process_time()
        euler_number(a, connectivity=3)
    elif op == "spherical":
        from scipy import ndimage
        t = time.process_time()
        d = ndimage.distance_transform_edt(a == 0).astype(np.float32)
        np.unique(d, return_counts=True)
    elif op == "geodesic":
        from skimage.graph import MCP_Geometric
        costs = np.where(a == 1, 1.0, np.inf)
        starts = [(z, y, 0) for z in range(Z) for y in range(Y) if a[z, y, 0] == 1]
        t = time.process_time()
        MCP_Geometric(costs, fully_connected=True).find_costs(starts)
    else:
        raise SystemExit("unknown operation " + op)
    seconds = time.process_time() - t
    print(seconds)
    print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)


if __name__ == "__main__":
    main()
