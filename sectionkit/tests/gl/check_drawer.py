"""Checks a grabbed drawer framebuffer against numpy: the XY slice z of a
uint8 volume stored x fastest (shape nz, ny, nx), drawn at offset 30 and the
given zoom with row 0 at the bottom."""
import sys
import numpy as np
from skimage import io

raw, nx, ny, nz, z, zoom, png = sys.argv[1:8]
nx, ny, nz, z, zoom = int(nx), int(ny), int(nz), int(z), int(zoom)
vol = np.fromfile(raw, dtype=np.uint8).reshape(nz, ny, nx)
sl = vol[z].T                      # rows x, columns y
img = io.imread(png)
if img.ndim == 3:
    img = img[..., 0]
H = img.shape[0]
exp = np.repeat(np.repeat(sl, zoom, axis=0), zoom, axis=1)   # row j -> zoom rows
o = 30 * zoom
h, w = exp.shape
# screen row for gl row r is H-1-r; gl rows o .. o+h-1
got = img[H - o - h:H - o, o:o + w][::-1]
bad = int(np.count_nonzero(got != exp))
print("mismatches", bad)
sys.exit(0 if bad == 0 else 1)
