"""Recomputes results of the Morphology tool with scipy.ndimage grey
morphology (mode 'reflect': mirrored with the edge pixel repeated) for a
cuboid element of 3 x 5 (x, y) and 3 along z in 3-D.

Manifest lines: function|dtype|nx|ny|nz|dim|input|output. Unsigned
differences saturate at 0. Exit code 1 on any mismatch."""
import sys

import numpy as np
from scipy import ndimage as ndi


def reference(fn, img):
    size = (5, 3) if img.ndim == 2 else (3, 5, 3)
    ero = lambda a: ndi.grey_erosion(a, size=size, mode="reflect")
    dil = lambda a: ndi.grey_dilation(a, size=size, mode="reflect")
    unsigned = img.dtype.kind == "u"

    def diff(a, b):
        if unsigned:
            return np.where(a >= b, a - b, 0).astype(img.dtype)
        return (a.astype(np.float32) - b.astype(np.float32)).astype(np.float32)

    if fn == "erosion":
        return ero(img)
    if fn == "dilation":
        return dil(img)
    if fn == "opening":
        return dil(ero(img))
    if fn == "closure":
        return ero(dil(img))
    if fn == "morphgradient":
        return diff(dil(img), ero(img))
    if fn == "morphgradinner":
        return diff(img, ero(img))
    if fn == "morphgradouter":
        return diff(dil(img), img)
    if fn == "whitetophat":
        return diff(img, dil(ero(img)))
    if fn == "blacktophat":
        return diff(ero(dil(img)), img)
    raise ValueError(fn)


def main():
    failures = 0
    lines = open(sys.argv[1]).read().splitlines()
    for line in lines:
        fn, dtype, nx, ny, nz, dim, src, dst = line.split("|")
        nx, ny, nz, dim = int(nx), int(ny), int(nz), int(dim)
        shape = (ny, nx) if dim == 2 else (nz, ny, nx)
        img = np.fromfile(src, dtype=dtype).reshape(shape)
        got = np.fromfile(dst, dtype=dtype).reshape(shape)
        want = reference(fn, img)
        if not np.array_equal(got, want):
            failures += 1
            bad = np.argwhere(got != want)
            i = tuple(bad[0])
            print(f"MISMATCH {fn} {dtype} dim={dim}: {len(bad)} pixels, first at {i} got {got[i]} want {want[i]}")
    print(f"{len(lines)} cases, {failures} mismatches")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
