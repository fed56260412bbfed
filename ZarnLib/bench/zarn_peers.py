"""Peers of the filter, spectral and segmentation benchmarks, timed on the
data the C++ benchmark wrote (raw, x fastest). Prints the seconds of the
operation alone (processor time of the one thread, which a loaded machine
stretches less than wall time), then the peak resident memory in bytes.

    zarn_peers.py gauss     data.f32 X Y Z sigma   scipy.ndimage.gaussian_filter(mode='nearest')
    zarn_peers.py sauvola   data.u8  X Y Z window  skimage.filters.threshold_sauvola(window_size) and the comparison
    zarn_peers.py watershed data.u8  X Y Z         skimage.segmentation.watershed(connectivity=1)
    zarn_peers.py fft       data.f32 X Y Z         scipy.fft.fftn(workers=1) followed by fftshift
    zarn_peers.py edt       data.u8  X Y Z sz      scipy.ndimage.distance_transform_edt(sampling=(sz, 1, 1))
    zarn_peers.py balldilate data.u8 X Y Z r       scipy.ndimage.distance_transform_edt(~x) < r
    zarn_peers.py erodecube data.u8  X Y Z l       scipy.ndimage.grey_erosion(size=l)
    zarn_peers.py erodeball data.u8  X Y Z l s     grey_erosion with the footprint of a ball of 13 segments of
                                                   length l, timed on an s^3 corner, scaled to X*Y*Z voxels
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
    if op == "gauss":
        from scipy import ndimage
        a = np.fromfile(path, np.float32).reshape(Z, Y, X)
        t = time.process_time()
        ndimage.gaussian_filter(a, float(sys.argv[6]), mode="nearest")
    elif op == "sauvola":
        from skimage.filters import threshold_sauvola
        a = np.fromfile(path, np.uint8).reshape(Z, Y, X)
        t = time.process_time()
        b = a > threshold_sauvola(a, window_size=int(sys.argv[6]))
    elif op == "watershed":
        from skimage.segmentation import watershed
        a = np.fromfile(path, np.uint8).reshape(Z, Y, X)
        t = time.process_time()
        watershed(a, connectivity=1)
    elif op == "fft":
        import scipy.fft
        a = np.fromfile(path, np.float32).reshape(Z, Y, X)
        t = time.process_time()
        scipy.fft.fftshift(scipy.fft.fftn(a, workers=1))
    elif op == "edt":
        from scipy import ndimage
        a = np.fromfile(path, np.uint8).reshape(Z, Y, X)
        sz = float(sys.argv[6])
        t = time.process_time()
        ndimage.distance_transform_edt(a != 0, sampling=None if sz == 1.0 else (sz, 1.0, 1.0))
    elif op == "balldilate":
        from scipy import ndimage
        a = np.fromfile(path, np.uint8).reshape(Z, Y, X)
        t = time.process_time()
        b = ndimage.distance_transform_edt(a == 0) < float(sys.argv[6])
    elif op == "erodecube":
        from scipy import ndimage
        a = np.fromfile(path, np.uint8).reshape(Z, Y, X)
        t = time.process_time()
        ndimage.grey_erosion(a, size=int(sys.argv[6]))
    elif op == "erodeball":
        from scipy import ndimage
        l, s = int(sys.argv[6]), int(sys.argv[7])
        steps = [(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 0), (-1, 1, 0), (1, 0, 1), (1, 0, -1), (0, 1, 1),
                 (0, -1, 1), (1, 1, 1), (-1, 1, 1), (1, -1, 1), (-1, -1, 1)]
        pts = {(0, 0, 0)}
        for dx, dy, dz in steps:
            pts = {(x + k * dx, y + k * dy, z + k * dz) for (x, y, z) in pts for k in range(-(l // 2), l // 2 + 1)}
        r = max(max(abs(c) for c in p) for p in pts)
        fp = np.zeros((2 * r + 1,) * 3, bool)
        for x, y, z in pts:
            fp[z + r, y + r, x + r] = True
        a = np.ascontiguousarray(np.fromfile(path, np.uint8).reshape(Z, Y, X)[:s, :s, :s])
        t = time.process_time()
        ndimage.grey_erosion(a, footprint=fp)
        print((time.process_time() - t) * (X * Y * Z) / a.size)
        print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)
        return
    else:
        raise SystemExit("unknown operation " + op)
    print(time.process_time() - t)
    print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)


main()
