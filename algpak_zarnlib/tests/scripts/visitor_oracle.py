"""numpy recomputation of the float histogram, the logarithm visitor, the
disc drawing and the histogram-and-pixel-sort step. Reads a manifest (first
argument) of lines, each naming in tab-separated fields (paths may hold
blanks) the operation, its parameters and raw files (x fastest) of the input
and of the engine's output. Exits non-zero with a message on the first
mismatch."""
import sys

import numpy as np


def fail(msg):
    print(msg)
    sys.exit(1)


def histogram(f):
    mn, mx, n = np.float32(float(f[1])), np.float32(float(f[2])), int(f[3])
    v = np.fromfile(f[4], dtype=np.float32)
    got = np.fromfile(f[5], dtype=np.uint64)
    with np.errstate(invalid="ignore", over="ignore"):
        t = ((v - mn) * np.float32(n)) / np.float32(mx - mn)
        idx = np.where(t < 1, 0, np.where(t < n, np.trunc(np.nan_to_num(t, nan=0, posinf=0)), n - 1))
    want = np.bincount(idx.astype(np.int64), minlength=n).astype(np.uint64)
    if not np.array_equal(want, got):
        fail("histogram %s: want %s got %s" % (f[1:4], want, got))


def log(f):
    spread = f[1] == "1"
    in_min, in_max, out_min, out_max = (float(x) for x in f[2:6])
    v = np.fromfile(f[6], dtype=np.float32).astype(np.float64)
    got = np.fromfile(f[7], dtype=np.float32)
    if spread and in_max > in_min + np.finfo(np.float64).eps:
        shift, scale, offset = 1.0 - in_min, (out_max - out_min) / np.log(in_max - in_min + 1.0), out_min
    else:
        shift, scale, offset = 0.0, 1.0, 0.0
    with np.errstate(divide="ignore", invalid="ignore", over="ignore"):
        r = offset + scale * np.log(v + shift)
    top = np.float64(np.finfo(np.float32).max)
    finite = np.isfinite(r)
    r = np.where(finite, np.clip(r, -top, top), r)
    want = r.astype(np.float32)
    if not np.array_equal(want, got, equal_nan=True):
        bad = np.flatnonzero(~((want == got) | (np.isnan(want) & np.isnan(got))))
        fail("log %s: first difference at %d: want %r got %r (input %r)" %
             (f[1:6], bad[0], want[bad[0]], got[bad[0]], v[bad[0]]))


def circle(f):
    nx, ny, nz, cx, cy = (int(x) for x in f[1:6])
    r = float(f[6])
    got = np.fromfile(f[7], dtype=np.uint8).reshape(nz, ny, nx)
    y, x = np.indices((ny, nx))
    disc = (r * r >= (x - cx).astype(np.float64) ** 2 + (y - cy).astype(np.float64) ** 2).astype(np.uint8)
    want = np.broadcast_to(disc, (nz, ny, nx))
    if not np.array_equal(want, got):
        fail("circle %s differs" % f[1:7])


def sort(f):
    dtype, nx, ny, nz = f[1], int(f[2]), int(f[3]), int(f[4])
    values = np.fromfile(f[5], dtype=dtype)
    order = np.fromfile(f[6], dtype=np.int64)
    starts = np.fromfile(f[7], dtype=np.uint64)
    levels = int(f[8])
    index = np.arange(values.size, dtype=np.int64)
    if len(f) > 9:
        seeds = np.fromfile(f[9], dtype=f[10])
        keep = seeds == 0
        values, index = values[keep], index[keep]
        max_seed = int(seeds.max()) if seeds.size else 0
        if int(f[11]) != max_seed:
            fail("sort %s: largest seed %s, want %d" % (dtype, f[11], max_seed))
    want = index[np.argsort(values, kind="stable")]
    if not np.array_equal(want, order):
        fail("sort %s: order differs" % dtype)
    if dtype in ("uint8", "uint16"):
        bins = 256 if dtype == "uint8" else 65536
        counts = np.bincount(values.astype(np.int64), minlength=bins)
    else:
        # Distinct values in numpy's order: -0.0 == 0.0, NaN last as one value.
        v = values.astype(np.float64) if dtype == "float32" else values.astype(np.int64)
        if dtype == "float32":
            nan = np.isnan(v)
            _, counts = np.unique(v[~nan], return_counts=True)
            if nan.any():
                counts = np.append(counts, nan.sum())
        else:
            _, counts = np.unique(v, return_counts=True)
    want_starts = np.concatenate([[0], np.cumsum(counts)]).astype(np.uint64)
    if levels != len(counts) or not np.array_equal(want_starts, starts):
        fail("sort %s: %d levels, want %d; starts differ: %s" %
             (dtype, levels, len(counts), not np.array_equal(want_starts, starts)))


def main():
    lines = [l.rstrip("\n").split("\t") for l in open(sys.argv[1]) if l.strip()]
    ops = {"histogram": histogram, "log": log, "circle": circle, "sort": sort}
    for f in lines:
        ops[f[0]](f)
    print("checked %d lines" % len(lines))


main()
