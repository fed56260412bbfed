"""Peers of the spectral benchmark, timed on the data the C++ benchmark wrote
(raw bytes, x fastest, taken as float32 as the benchmark takes them; the
second volume of the covariances is the first in reverse order). Prints the
seconds of the operation alone.

    spectral_peers.py fft       data X Y Z   (fftshift(fftn(ifftshift(x))))
    spectral_peers.py ifft      data X Y Z   (fftshift(ifftn(ifftshift(X))).real of that spectrum X, made untimed)
    spectral_peers.py periodic  data X Y Z   (irfftn(rfftn(a) * conj(rfftn(b))))
    spectral_peers.py correlate data X Y Z   (scipy.signal.correlate(a, b, method='fft'))
    spectral_peers.py rotmean   data X Y Z   (mean over distance bins of width 1 by bincount)
"""
import os
import sys
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
import numpy as np
from scipy import signal


def rotation_mean(a):
    n = a.shape
    q = sum(((m // 2) * m) // 2 for m in n)
    count = int(np.trunc(np.sqrt(q) + 0.5)) + 1
    z, y, x = np.ogrid[: n[0], : n[1], : n[2]]
    r = np.sqrt((x - n[2] // 2) ** 2 + (y - n[1] // 2) ** 2 + (z - n[0] // 2) ** 2)
    b = np.trunc(r + 0.5).astype(np.int64).ravel()
    sums = np.bincount(b, weights=a.ravel(), minlength=count)
    hits = np.bincount(b, minlength=count)
    return np.where(hits > 0, sums / np.maximum(hits, 1), 0.0)


def main():
    op, path = sys.argv[1], sys.argv[2]
    X, Y, Z = (int(v) for v in sys.argv[3:6])
    raw = np.fromfile(path, np.uint8)
    a = raw.astype(np.float32).reshape(Z, Y, X)
    b = raw[::-1].astype(np.float32).reshape(Z, Y, X)
    if op == "ifft":
        X = np.fft.fftshift(np.fft.fftn(np.fft.ifftshift(a)))
    t = time.perf_counter()
    if op == "fft":
        np.fft.fftshift(np.fft.fftn(np.fft.ifftshift(a)))
    elif op == "ifft":
        np.fft.fftshift(np.fft.ifftn(np.fft.ifftshift(X))).real
    elif op == "periodic":
        np.fft.irfftn(np.fft.rfftn(a) * np.conj(np.fft.rfftn(b)), a.shape)
    elif op == "correlate":
        signal.correlate(a, b, mode="full", method="fft")
    elif op == "rotmean":
        rotation_mean(a)
    else:
        raise SystemExit("unknown operation " + op)
    print(time.perf_counter() - t)


main()
