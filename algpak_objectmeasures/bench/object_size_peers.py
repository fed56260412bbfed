# The numpy / scikit-image peer of the object-size benchmark: keep the labels
# of a raw 32-bit label volume (z, y, x) whose voxel count lies in [lo, hi],
# then number the kept labels 1..k with relabel_sequential. Prints the seconds
# (loading excluded) and the number of kept labels.
import sys
import time

import numpy as np
from skimage.segmentation import relabel_sequential

path, nx, ny, nz, lo, hi = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
L = np.fromfile(path, dtype=np.uint32).reshape(nz, ny, nx)
start = time.perf_counter()
count = np.bincount(L.ravel())
keep = (count >= lo) & (count <= hi)
keep[0] = False
out = relabel_sequential(np.where(keep[L], L, 0))[0]
print(time.perf_counter() - start, int(keep.sum()))
