"""Peers of the filter, spectral and segmentation benchmarks, timed on the
data the C++ benchmark wrote (raw, x fastest). Prints the seconds of the
operation alone (processor time of the one thread, which a loaded machine
stretches less than wall time), then the peak resident memory in bytes.

    zarn_peers.py gauss     data.f32 X Y Z sigma   scipy.ndimage.gaussian_filter(mode='nearest')
    zarn_peers.py sauvola   data.u8  X Y Z window  skimage.filters.threshold_sauvola(window_size) and the comparison
    zarn_peers.py watershed data.u8  X Y Z         skimage.segmentation.watershed(connectivity=1)
    zarn_peers.py fft       data.f32 X Y Z         scipy.fft.fftn(workers=1) followed by fftshift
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
    else:
        raise SystemExit("unknown operation " + op)
    print(time.process_time() - t)
    print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)


main()
