"""Recomputes the results of the FilterOp tool with scipy.ndimage.

Manifest lines: kind size edge dtype nx ny nz dim alpha input output
(raw pixels, x fastest). Edge treatments map to scipy modes: embedded ->
constant 0, periodic -> wrap, reflective -> mirror, reflective double edge ->
reflect. A 2-D image is filtered with the 2-D window (the cubic window over
the plane repeated above and below). Prints every mismatch; exit code 1 when
there is one."""
import sys

import numpy as np
from scipy import ndimage as ndi

MODES = {"embedded": "constant", "periodic": "wrap", "reflective": "mirror",
         "reflective double edge": "reflect"}
MASKS = {  # centre, face, edge, corner, norm
    "binomial": (8, 4, 2, 1, 64), "weighted mean 1": (2, 1, 0, 0, 8),
    "weighted mean 2": (4, 2, 1, 1, 36), "laplace": (6, -1, 0, 0, 1),
    "laplace2": (7, -1, 0, 0, 2), "gauss": (4, 1, 0, 0, 10),
    "highpass": (26, -1, -1, -1, 26)}


def cube_mask(kind):
    c, f, e, k, norm = MASKS[kind]
    m = np.zeros((3, 3, 3), np.int64)
    for z in range(3):
        for y in range(3):
            for x in range(3):
                off = (x != 1) + (y != 1) + (z != 1)
                m[z, y, x] = (c, f, e, k)[off]
    return m, norm


def clamp_div(s, norm, top):
    out = np.where(s < 0, 0, np.where(s >= norm * (top + 1), top, s // norm))
    return out


def trimmed(values, b):
    v = np.sort(values)
    kept = v[b:len(v) - b]
    return np.trunc(kept.sum() / len(kept))


def reference(kind, n, edge, img, alpha):
    mode = MODES[edge]
    top = np.iinfo(img.dtype).max
    a = img.astype(np.int64)
    planar = img.ndim == 2
    if kind in ("mean", "binomial") and ((kind == "mean" and n >= 7) or (kind == "binomial" and n >= 5)):
        if kind == "mean":
            w = np.ones(n, np.int64)
        else:
            w = np.array([1], np.int64)
            for _ in range(n - 1):
                w = np.convolve(w, [1, 1])
        norm = int(w.sum())
        for axis in range(a.ndim):  # z, y, x (y, x for 2-D)
            a = ndi.correlate1d(a, w, axis=axis, mode=mode, cval=0) // norm
        return a.astype(img.dtype)
    if kind == "mean":
        shape = (n, n) if planar else (n, n, n)
        s = ndi.correlate(a, np.ones(shape, np.int64), mode=mode, cval=0)
        return clamp_div(s, n ** len(shape), top).astype(img.dtype)
    if kind in MASKS:
        m, norm = cube_mask(kind)
        if planar:
            m = m.sum(axis=0)
        s = ndi.correlate(a, m, mode=mode, cval=0)
        return clamp_div(s, norm, top).astype(img.dtype)
    if kind == "median":
        return ndi.median_filter(img, size=n, mode=mode, cval=0)
    if kind == "trimmedmean":
        count = n ** (2 if planar else 3)
        b = int((count - 1) * alpha + 0.5)
        return ndi.generic_filter(a.astype(np.float64), lambda v: trimmed(v, b), size=n, mode=mode,
                                  cval=0).astype(img.dtype)
    raise ValueError(kind)


def main():
    failures = 0
    lines = open(sys.argv[1]).read().splitlines()
    for line in lines:
        parts = line.split("|")
        kind, n, edge, dtype, nx, ny, nz, dim, alpha, src, dst = parts
        n, nx, ny, nz, dim, alpha = int(n), int(nx), int(ny), int(nz), int(dim), float(alpha)
        shape = (ny, nx) if dim == 2 else (nz, ny, nx)
        img = np.fromfile(src, dtype=dtype).reshape(shape)
        got = np.fromfile(dst, dtype=dtype).reshape(shape)
        want = reference(kind, n, edge, img, alpha)
        if not np.array_equal(got, want):
            failures += 1
            bad = np.argwhere(got != want)
            i = tuple(bad[0])
            print(f"MISMATCH {kind} n={n} {edge} {dtype} dim={dim}: {len(bad)} pixels, first at {i} "
                  f"got {got[i]} want {want[i]}")
    print(f"{len(lines)} cases, {failures} mismatches")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
