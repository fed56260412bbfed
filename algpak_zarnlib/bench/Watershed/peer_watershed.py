#!/usr/bin/env python3
"""The peer of the watershed benchmark: scikit-image's watershed on the same data.

    peer_watershed.py u8|f32 data.raw X Y Z connectivity

Prints the seconds of process time of skimage.segmentation.watershed(watershed_line=True)
and the peak resident memory of this process in bytes. One thread.
"""
import os
import resource
import sys
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np
from skimage.segmentation import watershed

kind, path, X, Y, Z, conn = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
a = np.fromfile(path, np.uint8 if kind == "u8" else np.float32).reshape(Z, Y, X)
t = time.process_time()
labels = watershed(a, connectivity=conn, watershed_line=True)
t = time.process_time() - t
print(t, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024.0, int(labels.max()))
