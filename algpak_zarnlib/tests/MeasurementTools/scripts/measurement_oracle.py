"""Independent answers for the measurement-tool tests (numpy, scipy, scikit-image).

Volumes are raw files in raster order (x fastest), shaped (z, y, x).

  configs <dtype> <nx> <ny> <nz> <in.raw> <out.raw> <g>...
      for each threshold g: b = v > g, the configuration of every 2x2x2 cell
      (bit kx + 2 ky + 4 kz), np.bincount(minlength=256); int64 rows
  euler <dtype> <nx> <ny> <nz> <in.raw> <g>...
      per g one line "g euler6 euler26" (skimage.measure.euler_number of v > g)
  relation <dtype a> <dtype b> <a.raw> <b.raw>
      the ten tallies of the pointwise relation, one line
  gauss <dtype> <nx> <ny> <nz> <in.raw> <sigma> <ours.raw>
      "maxrel min max": the largest deviation of our float result from
      scipy.ndimage.gaussian_filter(mode='nearest') in the interior (4 sigma
      from every face) relative to the range of the reference, then numpy's
      min and max of our result
  deriv <nx> <ny> <nz> <in.raw> <ox> <oy> <oz> <ours.raw>
      the largest absolute deviation of our result from finite differences
      (k // 2 times [1, -2, 1] with repeated edges, then for odd k
      numpy.gradient) along x, y, z
"""
import sys

import numpy as np

np.seterr(all="ignore")


def volume(path, dtype, nx, ny, nz):
    return np.fromfile(path, dtype=dtype).reshape(int(nz), int(ny), int(nx))


def configs(args):
    dtype, nx, ny, nz, path, out = args[:6]
    v = volume(path, dtype, nx, ny, nz)
    rows = []
    for g in args[6:]:
        b = (v > int(g)).astype(np.int64)
        conf = np.zeros(tuple(s - 1 for s in b.shape), dtype=np.int64)
        for kz in (0, 1):
            for ky in (0, 1):
                for kx in (0, 1):
                    part = b[kz:kz + b.shape[0] - 1, ky:ky + b.shape[1] - 1, kx:kx + b.shape[2] - 1]
                    conf += part << (kx + 2 * ky + 4 * kz)
        rows.append(np.bincount(conf.ravel(), minlength=256))
    np.array(rows, dtype=np.int64).tofile(out)


def euler(args):
    from skimage.measure import euler_number
    dtype, nx, ny, nz, path = args[:5]
    v = volume(path, dtype, nx, ny, nz)
    for g in args[5:]:
        b = v > int(g)
        print(g, euler_number(b, connectivity=1), euler_number(b, connectivity=3))


def relation(args):
    ta, tb, pa, pb = args
    a = np.fromfile(pa, dtype=ta)
    b = np.fromfile(pb, dtype=tb)
    fa, fb = a.dtype.kind == "f", b.dtype.kind == "f"
    nan_a = np.isnan(a) if fa else np.zeros(a.shape, bool)
    nan_b = np.isnan(b) if fb else np.zeros(b.shape, bool)
    ok = ~(nan_a | nan_b)
    if fa or fb:
        ca, cb = a.astype(np.float32), b.astype(np.float32)
    else:
        ca, cb = a.astype(np.int64), b.astype(np.int64)
    ca, cb = ca[ok], cb[ok]
    gt, eq, lt = ca > cb, ca == cb, ca < cb
    both = int(np.count_nonzero(nan_a & nan_b))
    diff = np.abs(a[ok].astype(np.float64) - b[ok].astype(np.float64))[~eq]
    mindiff = diff.min() if diff.size else np.finfo(np.float64).max
    maxdiff = diff.max() if diff.size else 0.0
    equal = int(eq.sum()) + both
    if equal == a.size:
        mindiff = 0.0
    print(equal, int(gt.sum()), int(lt.sum()), int((lt | eq).sum()), int((gt | eq).sum()),
          int(np.count_nonzero(nan_a ^ nan_b)), int(nan_a.sum()), int(nan_b.sum()),
          repr(float(mindiff)), repr(float(maxdiff)))


def gauss(args):
    from scipy.ndimage import gaussian_filter
    dtype, nx, ny, nz, path, sigma, ours_path = args
    v = volume(path, dtype, nx, ny, nz).astype(np.float64)
    s = float(sigma)
    ref = gaussian_filter(v, s, mode="nearest")
    ours = volume(ours_path, np.float32, nx, ny, nz)
    m = int(np.ceil(4 * s))
    inner = (slice(m, -m),) * 3
    scale = ref.max() - ref.min()
    maxrel = np.abs(ours[inner].astype(np.float64) - ref[inner]).max() / scale
    print(repr(float(maxrel)), repr(float(ours.min())), repr(float(ours.max())))


def deriv(args):
    nx, ny, nz, path, ox, oy, oz, ours_path = args
    v = volume(path, np.float32, nx, ny, nz).astype(np.float64)
    for axis, k in ((2, int(ox)), (1, int(oy)), (0, int(oz))):
        for _ in range(k // 2):
            p = np.concatenate([np.take(v, [0], axis), v, np.take(v, [-1], axis)], axis)
            n = v.shape[axis]
            v = (np.take(p, range(0, n), axis) - 2 * np.take(p, range(1, n + 1), axis)
                 + np.take(p, range(2, n + 2), axis))
        if k % 2:
            v = np.gradient(v, axis=axis)
    ours = volume(ours_path, np.float32, nx, ny, nz).astype(np.float64)
    print(repr(float(np.abs(ours - v).max())), repr(float(np.abs(v).max())))


if __name__ == "__main__":
    {"configs": configs, "euler": euler, "relation": relation, "gauss": gauss,
     "deriv": deriv}[sys.argv[1]](sys.argv[2:])
