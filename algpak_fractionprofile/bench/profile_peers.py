# The numpy peer of the profile benchmark: the six statistics of every slice
# along the three axes of a raw 16-bit volume (z, y, x), as numpy computes
# them; with "sdev" after the extents, the deviations alone of a raw float32
# volume (in float64, two passes). Prints the seconds of the computation
# (loading excluded).
import sys
import time

import numpy as np

path, nx, ny, nz = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
if sys.argv[5:] == ["sdev"]:
    V = np.fromfile(path, dtype=np.float32).reshape(nz, ny, nx)
    start = time.perf_counter()
    out = [V.std(axis=axes, ddof=1, dtype=np.float64) for axes in ((1, 2), (0, 2), (0, 1))]
    print(time.perf_counter() - start)
    sys.exit(0)
V = np.fromfile(path, dtype=np.uint16).reshape(nz, ny, nx)
start = time.perf_counter()
out = []
for axes in ((1, 2), (0, 2), (0, 1)):
    out.append(V.mean(axis=axes))
    out.append(V.sum(axis=axes, dtype=np.float64))
    out.append(V.std(axis=axes, ddof=1))
    out.append(V.min(axis=axes))
    out.append(V.max(axis=axes))
for axis in range(3):
    out.append([len(np.unique(np.take(V, k, axis=axis))) for k in range(V.shape[axis])])
print(time.perf_counter() - start)
