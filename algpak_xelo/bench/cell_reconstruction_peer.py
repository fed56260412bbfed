# The scipy / scikit-image peer of the cell-reconstruction benchmark.
#   make <file> <n>   writes an n^3 closed Voronoi foam (walls where the two
#                     nearest of 400 seeds are about equally far), x fastest
#   run <file> <n>    the same chain as the tool's h-maxima method: Euclidean
#                     distance of the cells to the walls, h-maxima markers,
#                     watershed of the negated distance inside the cells;
#                     prints the seconds (loading excluded) and the regions
import sys
import time

import numpy as np

mode, path, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
if mode == 'make':
    from scipy.spatial import cKDTree
    rng = np.random.default_rng(11)
    seeds = rng.uniform(0, n, (400, 3))
    z, y, x = np.mgrid[0:n, 0:n, 0:n]
    pts = np.stack([x.ravel(), y.ravel(), z.ravel()], 1).astype(np.float32)
    d, _ = cKDTree(seeds).query(pts, k=2)
    ((d[:, 1] - d[:, 0]) < 1.5).astype(np.uint8).tofile(path)
    sys.exit(0)

import scipy.ndimage as ndi
from skimage.morphology import h_maxima
from skimage.segmentation import watershed

walls = np.fromfile(path, dtype=np.uint8).reshape(n, n, n) != 0
start = time.perf_counter()
cells = ~walls
dist = ndi.distance_transform_edt(cells)
spread = np.round(dist / max(dist.max(), 1e-9) * 255).astype(np.uint8)
markers, count = ndi.label(h_maxima(spread, 10))
labels = watershed(-dist, markers, mask=cells)
print(time.perf_counter() - start, count)
