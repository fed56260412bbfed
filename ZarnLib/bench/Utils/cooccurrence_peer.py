#!/usr/bin/python3
"""Peer timings for CooccurrenceBench: skimage graycomatrix (+ graycoprops) on the
same 1024 x 1024 image, and a numpy cylinder mask of a 256^3 volume.
Run with OMP_NUM_THREADS=1."""
import os
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
import numpy as np
from skimage.feature import graycomatrix, graycoprops


def best(f, reps=5):
    t = []
    for _ in range(reps):
        s = time.perf_counter()
        f()
        t.append(time.perf_counter() - s)
    return min(t) * 1e3


y, x = np.mgrid[0:1024, 0:1024]
img = ((x * 7 + y * 13) % 256).astype(np.uint8)
print("graycomatrix      %.2f ms" % best(lambda: graycomatrix(img, [1], [0], levels=256)))


def feats():
    P = graycomatrix(img, [1], [0], levels=256)
    for p in ("contrast", "homogeneity", "ASM", "correlation", "energy", "dissimilarity"):
        graycoprops(P, p)


print("graycomatrix+props %.2f ms" % best(feats))
vol = np.zeros((256, 256, 256), np.uint8)
yy, xx = np.mgrid[0:256, 0:256]


def mask():
    d = ((xx - 127.5) ** 2 + (yy - 127.5) ** 2 >= 100 ** 2)
    vol[:, d] = 0


print("numpy cylinder mask %.2f ms" % best(mask))
