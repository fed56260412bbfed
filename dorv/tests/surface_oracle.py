"""Independent figures for the surface cross-check of the DORV tests.

Reads volumes from the file named by argv[1]: for each volume three int32
extents nx, ny, nz followed by nx*ny*nz bytes (x fastest, non-zero is
foreground). Writes one line per volume:

  comp6 comp26 comp14i comp14ii euler6 euler26 euler14i euler14ii

comp*: the number of surface components expected for that adjacency,
  label(fg, S_fg) + label(background of the padded volume, S_bg) - 1,
  from scipy.ndimage.label;
euler6/euler26: skimage.measure.euler_number of the padded volume with
  connectivity 1 and 3;
euler14i/euler14ii: the Euler characteristic V - E + F - T of the
  foreground's full subcomplex of the cube triangulation that belongs to the
  14-adjacency (six tetrahedra per cell).
"""
import sys

import numpy as np
from scipy import ndimage
from skimage.measure import euler_number


def structure(offsets):
    s = np.zeros((3, 3, 3), dtype=bool)
    s[1, 1, 1] = True
    for dx, dy, dz in offsets:
        s[1 + dz, 1 + dy, 1 + dx] = True
        s[1 - dz, 1 - dy, 1 - dx] = True
    return s


AXES = [(1, 0, 0), (0, 1, 0), (0, 0, 1)]
S6 = structure(AXES)
S26 = np.ones((3, 3, 3), dtype=bool)
S14I = structure(AXES + [(0, 1, 1), (1, 0, 1), (1, 1, 0), (1, 1, 1)])
S14II = structure(AXES + [(0, -1, 1), (1, 0, 1), (1, 1, 0), (1, 1, 1)])

CORNER = [((i & 1), (i >> 1) & 1, (i >> 2) & 1) for i in range(8)]
# Tetrahedra of the cell (corner numbers) for the two 14-adjacencies.
TETS_14I = [(0, 1, 3, 7), (0, 1, 5, 7), (0, 2, 3, 7), (0, 2, 6, 7), (0, 4, 5, 7), (0, 4, 6, 7)]
TETS_14II = [(0, 1, 3, 5), (0, 2, 3, 7), (0, 2, 4, 7), (0, 3, 5, 7), (0, 4, 5, 7), (2, 4, 6, 7)]


def components(fg, s_fg, s_bg):
    padded = np.pad(fg, 1)
    n_fg = ndimage.label(fg, structure=s_fg)[1]
    n_bg = ndimage.label(~padded, structure=s_bg)[1]
    return n_fg + n_bg - 1


def complex_euler(fg, tets):
    """V - E + F - T of the simplices whose corners are all foreground."""
    padded = np.pad(fg, 1)
    nz, ny, nx = padded.shape
    idx = np.arange(padded.size).reshape(padded.shape)
    # every cell origin of the padded grid
    zz, yy, xx = np.meshgrid(np.arange(nz - 1), np.arange(ny - 1), np.arange(nx - 1), indexing="ij")
    zz, yy, xx = zz.ravel(), yy.ravel(), xx.ravel()
    flat = padded.ravel()
    total = 0
    for size, sign in ((1, 1), (2, -1), (3, 1), (4, -1)):
        simplices = set()
        faces = set()
        for t in tets:
            for sub in _subsets(t, size):
                faces.add(sub)
        rows = []
        for f in faces:
            cols = [idx[zz + CORNER[c][2], yy + CORNER[c][1], xx + CORNER[c][0]] for c in f]
            rows.append(np.sort(np.stack(cols, axis=1), axis=1))
        allf = np.unique(np.concatenate(rows, axis=0), axis=0)
        inside = np.all(flat[allf], axis=1)
        total += sign * int(inside.sum())
        del simplices
    return total


def _subsets(t, k):
    from itertools import combinations
    return [tuple(sorted(c)) for c in combinations(t, k)]


def main():
    data = open(sys.argv[1], "rb").read()
    pos = 0
    out = []
    while pos < len(data):
        nx, ny, nz = np.frombuffer(data, dtype=np.int32, count=3, offset=pos)
        pos += 12
        n = int(nx) * int(ny) * int(nz)
        vol = np.frombuffer(data, dtype=np.uint8, count=n, offset=pos).reshape(nz, ny, nx) != 0
        pos += n
        padded = np.pad(vol, 1)
        figures = [
            components(vol, S6, S26),
            components(vol, S26, S6),
            components(vol, S14I, S14I),
            components(vol, S14II, S14II),
            int(euler_number(padded, connectivity=1)),
            int(euler_number(padded, connectivity=3)),
            complex_euler(vol, TETS_14I),
            complex_euler(vol, TETS_14II),
        ]
        out.append(" ".join(str(int(f)) for f in figures))
    print("\n".join(out))


if __name__ == "__main__":
    main()
