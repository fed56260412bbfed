"""The statistics dialog's peer: the 256-class histogram of a 16-bit volume
(np.bincount over 65536 values, folded) with its minimum, maximum, mean and
sample standard deviation. Prints the seconds of the computation (the file
is read before the clock starts) and the results."""
import sys
import time

import numpy as np

path = sys.argv[1]
v = np.fromfile(path, dtype=np.uint16)
start = time.perf_counter()
h = np.bincount(v, minlength=65536).reshape(256, 256).sum(1)
lo, hi = v.min(), v.max()
mean = np.mean(v)
sd = np.std(v, ddof=1)
seconds = time.perf_counter() - start
print(seconds, int(h[0]), int(lo), int(hi), float(mean), float(sd))
