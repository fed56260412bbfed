"""Independent checks of the field features (skimage, scipy, numpy).

Manifest lines (tab-separated, for paths may hold blanks; raw files of 0/1 bytes, x fastest):
  euler3d <X> <Y> <Z> <file> <connectivity> <value>
      skimage.measure.euler_number(volume, connectivity) equals value
  euler2d <X> <Y> <file> <connectivity> <value>
      the same in 2-D
  label2d <X> <Y> <file> <offsets dx,dy;...> <value>
      components minus holes, both counted by scipy.ndimage.label with the
      neighbourhood of the offsets (the complement padded with background,
      its outer component not a hole)
  weights <sx> <sy> <sz> <w0,...,w6>
      relative areas of the spherical Voronoi cells of the 26 unit vectors
      +-(base vector * spacing) (scipy.spatial.SphericalVoronoi), in the order
      x, y, z, xy diagonal, yz diagonal, xz diagonal, space diagonal
  distrib <39 vector components,> <13 values,> <13 results,>
      numpy.linalg.solve(|U U^T|, g), negatives clipped, normalised to sum 1
Prints one line per case and "<n> mismatches" at the end.
"""
import sys

import numpy as np
from scipy import ndimage as ndi
from scipy.spatial import SphericalVoronoi
from skimage.measure import euler_number

BASE = [(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 0), (-1, 1, 0), (1, 0, 1), (-1, 0, 1),
        (0, 1, 1), (0, -1, 1), (1, 1, 1), (-1, 1, 1), (1, -1, 1), (-1, -1, 1)]


def floats(text):
    return np.array([float(v) for v in text.split(",")])


def weights(spacing):
    pts = []
    for b in BASE:
        d = np.array(b, float) * spacing
        d /= np.linalg.norm(d)
        pts += [d, -d]
    sv = SphericalVoronoi(np.array(pts), radius=1.0, center=np.zeros(3))
    area = sv.calculate_areas() / (4 * np.pi)
    cell = lambda k: area[2 * k]
    return np.array([cell(0), cell(1), cell(2), cell(3), cell(7), cell(5), cell(9)])


def label2d(img, offsets):
    st = np.zeros((3, 3), bool)
    st[1, 1] = True
    for o in offsets.split(";"):
        dx, dy = (int(c) for c in o.split(",")[:2])
        st[dy + 1, dx + 1] = st[1 - dy, 1 - dx] = True
    # The background's neighbourhood: 8 for 4, 4 for 8; the hexagonal ones
    # are their own complements.
    n = int(st.sum()) - 1
    bst = np.ones((3, 3), bool) if n == 4 else ndi.generate_binary_structure(2, 1) if n == 8 else st
    _, fg = ndi.label(img, structure=st)
    _, bg = ndi.label(np.pad(img == 0, 1, constant_values=True), structure=bst)
    return fg - (bg - 1)


def main(manifest):
    bad = 0
    for line in open(manifest):
        f = line.rstrip("\n").split("\t") if line.strip() else []
        if not f:
            continue
        op = f[0]
        if op == "euler3d":
            X, Y, Z = int(f[1]), int(f[2]), int(f[3])
            vol = np.fromfile(f[4], np.uint8).reshape(Z, Y, X) != 0
            want, got = euler_number(vol, connectivity=int(f[5])), float(f[6])
            ok = want == got
        elif op == "euler2d":
            X, Y = int(f[1]), int(f[2])
            img = np.fromfile(f[3], np.uint8).reshape(Y, X) != 0
            want, got = euler_number(img, connectivity=int(f[4])), float(f[5])
            ok = want == got
        elif op == "label2d":
            X, Y = int(f[1]), int(f[2])
            img = np.fromfile(f[3], np.uint8).reshape(Y, X) != 0
            want, got = label2d(img, f[4]), float(f[5])
            ok = want == got
        elif op == "weights":
            want, got = weights(np.array([float(v) for v in f[1:4]])), floats(f[4])
            ok = np.allclose(want, got, rtol=0, atol=1e-9)
        elif op == "distrib":
            u, g, got = floats(f[1]).reshape(13, 3), floats(f[2]), floats(f[3])
            x = np.clip(np.linalg.solve(np.abs(u @ u.T), g), 0, None)
            want = x / x.sum() if x.sum() > 0 else x
            ok = np.allclose(want, got, rtol=0, atol=1e-9)
        else:
            raise SystemExit("unknown operation " + op)
        print(op, "ok" if ok else "MISMATCH", "want", want, "got", got)
        bad += not ok
    print(bad, "mismatches")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
