"""Times numpy.argsort(kind="stable") on a raw 16-bit file, single-threaded.

usage: peer_argsort.py <values.raw>   prints the best of three runs in seconds
"""
import os
import sys
import time

for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[var] = "1"

import numpy as np  # noqa: E402

values = np.fromfile(sys.argv[1], dtype=np.uint16)
best = float("inf")
for _ in range(3):
    t0 = time.perf_counter()
    order = np.argsort(values, kind="stable")
    best = min(best, time.perf_counter() - t0)
    del order
print(best)
