"""Peers of the Hessian orientation and beta benchmarks, timed on the data
the C++ benchmark wrote. Prints the processor seconds of the operation
alone, then the peak resident memory in bytes.

    hessian_peers.py hessian data.u8  X Y Z sigma factor
        skimage.feature.hessian_matrix(mode='nearest'), the smoothed image above
        min + factor (otsu - min), and np.linalg.eigh over those voxels at once
    hessian_peers.py beta    data.f64 n
        polar angles then azimuths: the scatter matrix and its eigh, the squared
        cosines about the principal axis, Newton's iteration vectorised
"""
import os
import resource
import sys
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np


def main():
    op, path = sys.argv[1], sys.argv[2]
    if op == "hessian":
        from scipy import ndimage
        from skimage.feature import hessian_matrix
        from skimage.filters import threshold_otsu
        X, Y, Z = (int(v) for v in sys.argv[3:6])
        sigma, factor = float(sys.argv[6]), float(sys.argv[7])
        a = np.fromfile(path, np.uint8).reshape(Z, Y, X)
        t = time.process_time()
        H = hessian_matrix(a, sigma, mode="nearest", order="rc")
        g = ndimage.gaussian_filter(a.astype(np.float32), sigma, mode="nearest")
        lo = float(g.min())
        fg = g > lo + factor * (threshold_otsu(g, nbins=256) - lo)
        e = [h[fg] for h in H]
        M = np.stack([np.stack([e[0], e[1], e[2]], -1), np.stack([e[1], e[3], e[4]], -1),
                      np.stack([e[2], e[4], e[5]], -1)], -2)
        np.linalg.eigh(M)
    elif op == "beta":
        n = int(sys.argv[3])
        d = np.fromfile(path, np.float64)
        th, ph = d[:n], d[n:]
        t = time.process_time()
        st = np.sin(th)
        v = np.stack([np.cos(ph) * st, np.sin(ph) * st, np.cos(th)], 1)
        w, e = np.linalg.eigh(v.T @ v)
        major = w[2] / n > 0.39 and w[1] / n < 0.3
        c = (v @ (e[:, 2] if major else e[:, 0])) ** 2
        s = 1 - c
        b = np.sqrt(n / (3 * np.sum(c / s))) if major else 1.0
        previous, step = -1.0, 1
        while abs(previous - b) > 1e-12 and step < 1000:
            previous = b
            d = (b * b - 1) * c + 1
            f = np.sum((b * b * c - 0.5 * s) / d)
            g = np.sum(c * (3 * b) * s / (d * d))
            b = b - f / g
            step += 1
    else:
        raise SystemExit("unknown operation " + op)
    print(time.process_time() - t)
    print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)


main()
