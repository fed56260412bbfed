"""Independent checks of the label measurements (scipy, scikit-image, numpy).

Manifest lines (tab-separated, for paths may hold blanks; raw files, x fastest; Z 0 for a 2-D image):
  extract <dtype> <X> <Y> <Z> <labels> <ours i64>
      scipy.ndimage.find_objects and numpy.bincount: per label of the image
      the pixel count, then per axis x, y, z (as far as the dimension
      reaches) the first coordinate and the size, then the border flag; our
      file holds these 8 numbers per label (absent axes as 0)
  otsu <counts u32> <ours>
      skimage.filters.threshold_otsu(hist=(counts, arange(n))) + 1
  glcm <dtype> <X> <Y> <Z> <dx,dy,dz> <levels> <shift> <input> <ours u32>
      counts[i, j] of (level at p, level at p + d), level = value >> shift,
      by numpy.bincount; for 2-D directions (1,0), (1,1), (0,1), (1,-1) also
      skimage.feature.graycomatrix (the last transposed)
  haralick <levels> <counts u32> <asm> <idm> <contrast> <entropy>
      skimage.feature.graycoprops ASM, homogeneity and contrast / levels^2 of
      the normalised matrix, entropy -sum p log p by numpy
  tortuosity <X> <Y> <Z> <axis> <pores u8> <n> <mean> <min> <max> <sd>
      scipy.sparse.csgraph.dijkstra over the 26-neighbour pore graph with
      weights 3, 4, 5 from every start-face pore (min_only), end-face
      tortuosities (d / 3 + 1) / N
  regionprops <dtype> <X> <Y> <Z> <labels> <ours f64>
      skimage.measure.regionprops per label > 0: area, the bounding-box
      centre ((min + max + 1) // 2 per axis) and euler_number (full
      connectivity); our file holds label, volume, centre x, y, z, Euler number
  csv <file> <column> <values,>
      pandas.read_csv(sep=";", comment="#"): the first rows of the column
Prints one line per case and "<n> mismatches" at the end.
"""
import sys

import numpy as np
from scipy import ndimage as ndi

DT = {"u8": np.uint8, "u16": np.uint16, "u32": np.uint32}


def load(dt, X, Y, Z, path):
    shape = (Z, Y, X) if Z else (Y, X)
    return np.fromfile(path, dtype=DT[dt]).reshape(shape)


def extract(img, ours):
    ndim = img.ndim
    counts = np.bincount(img.ravel().astype(np.int64))
    n = max(len(counts), len(ours))
    boxes = ndi.find_objects(img.astype(np.int64) + 1)  # label v at index v
    bad = 0
    for v in range(n):
        c = counts[v] if v < len(counts) else 0
        row = ours[v]
        if row[0] != c:
            return 1
        if c == 0:
            continue
        box = boxes[v]
        # axes of the array are (z, y, x) or (y, x)
        axes = list(reversed(box))
        border = False
        for a in range(3):
            if a < ndim:
                lo, hi = axes[a].start, axes[a].stop
                ext = img.shape[ndim - 1 - a]
                if row[1 + 2 * a] != lo or row[2 + 2 * a] != hi - lo:
                    bad = 1
                border = border or lo == 0 or hi == ext
        if bool(row[7]) != border:
            bad = 1
    return bad


def otsu(counts):
    from skimage.filters import threshold_otsu
    return int(threshold_otsu(hist=(counts.astype(np.int64), np.arange(len(counts))))) + 1


def glcm(img, d, levels, shift):
    lv = (img.astype(np.int64) >> shift)
    ndim = img.ndim
    dd = list(d[:ndim])[::-1]  # array order
    src, dst = [], []
    for a, c in enumerate(dd):
        n = img.shape[a]
        src.append(slice(max(0, -c), n - max(0, c)))
        dst.append(slice(max(0, c), n + min(0, c)))
    a = lv[tuple(src)].ravel()
    b = lv[tuple(dst)].ravel()
    return np.bincount(a * levels + b, minlength=levels * levels).reshape(levels, levels)


def graycomatrix2d(img, d, levels, shift):
    from skimage.feature import graycomatrix
    angles = {(1, 0): 0.0, (1, 1): np.pi / 4, (0, 1): np.pi / 2, (1, -1): 3 * np.pi / 4}
    key = (d[0], d[1])
    if img.ndim != 2 or d[2] != 0 or key not in angles:
        return None
    lv = (img.astype(np.int64) >> shift).astype(np.uint16 if levels > 256 else np.uint8)
    p = graycomatrix(lv, [1], [angles[key]], levels=levels, symmetric=False)[:, :, 0, 0]
    return p.T if key == (1, -1) else p


def tortuosity(pores, axis):
    from scipy.sparse import coo_matrix
    from scipy.sparse.csgraph import dijkstra
    ndim = pores.ndim
    vol = pores if ndim == 3 else pores[np.newaxis]
    Z, Y, X = vol.shape
    idx = -np.ones(vol.shape, np.int64)
    mask = vol == 1
    idx[mask] = np.arange(mask.sum())
    rows, cols, ws = [], [], []
    for dz in (-1, 0, 1):
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                k = (dx != 0) + (dy != 0) + (dz != 0)
                if k == 0:
                    continue
                w = (3, 4, 5)[k - 1]
                sz = slice(max(0, -dz), Z - max(0, dz)); tz = slice(max(0, dz), Z + min(0, dz))
                sy = slice(max(0, -dy), Y - max(0, dy)); ty = slice(max(0, dy), Y + min(0, dy))
                sx = slice(max(0, -dx), X - max(0, dx)); tx = slice(max(0, dx), X + min(0, dx))
                a = idx[sz, sy, sx]; b = idx[tz, ty, tx]
                ok = (a >= 0) & (b >= 0)
                rows.append(a[ok]); cols.append(b[ok]); ws.append(np.full(ok.sum(), w, np.float64))
    n = int(mask.sum())
    g = coo_matrix((np.concatenate(ws), (np.concatenate(rows), np.concatenate(cols))), shape=(n, n)).tocsr()
    ax = 2 - axis  # array axis of x, y, z in (z, y, x)
    N = vol.shape[ax]
    start = np.take(idx, 0, axis=ax)
    end = np.take(idx, N - 1, axis=ax)
    sources = start[start >= 0]
    if len(sources) == 0:
        return []
    dist = dijkstra(g, indices=sources, min_only=True)
    d = dist[end[end >= 0]]
    d = d[np.isfinite(d)]
    return (d / 3 + 1) / N


def main(manifest):
    bad = 0
    for line in open(manifest):
        f = line.rstrip("\n").split("\t") if line.strip() else []
        if not f:
            continue
        op = f[0]
        ok = True
        if op == "extract":
            img = load(f[1], int(f[2]), int(f[3]), int(f[4]), f[5])
            ours = np.fromfile(f[6], np.int64).reshape(-1, 8)
            ok = extract(img, ours) == 0
        elif op == "otsu":
            ok = otsu(np.fromfile(f[1], np.uint32)) == int(f[2])
        elif op == "glcm":
            img = load(f[1], int(f[2]), int(f[3]), int(f[4]), f[8])
            d = [int(c) for c in f[5].split(",")]
            levels, shift = int(f[6]), int(f[7])
            ours = np.fromfile(f[9], np.uint32).reshape(levels, levels)
            ok = np.array_equal(glcm(img, d, levels, shift), ours)
            sk = graycomatrix2d(img, d, levels, shift)
            if sk is not None:
                ok = ok and np.array_equal(sk, ours)
        elif op == "haralick":
            from skimage.feature import graycoprops
            levels = int(f[1])
            c = np.fromfile(f[2], np.uint32).reshape(levels, levels).astype(np.float64)
            p = c / c.sum()
            P = p[:, :, np.newaxis, np.newaxis]
            want = [graycoprops(P, "ASM")[0, 0], graycoprops(P, "homogeneity")[0, 0],
                    graycoprops(P, "contrast")[0, 0] / levels ** 2, -np.sum(p[p > 0] * np.log(p[p > 0]))]
            got = [float(v) for v in f[3:7]]
            ok = np.allclose(want, got, rtol=1e-12, atol=1e-14)
        elif op == "tortuosity":
            X, Y, Z, axis = int(f[1]), int(f[2]), int(f[3]), int(f[4])
            pores = load("u8", X, Y, Z, f[5])
            t = tortuosity(pores, axis)
            n = int(f[6])
            if n != len(t):
                ok = False
            elif n > 0:
                mean, lo, hi, sd = (float(v) for v in f[7:11])
                want_sd = np.std(t, ddof=1) if n > 1 else 0.0
                ok = np.allclose([t.mean(), t.min(), t.max(), want_sd], [mean, lo, hi, sd], rtol=1e-9, atol=1e-12)
        elif op == "regionprops":
            from skimage.measure import regionprops
            img = load(f[1], int(f[2]), int(f[3]), int(f[4]), f[5])
            ours = {int(r[0]): r for r in np.fromfile(f[6], np.float64).reshape(-1, 6)}
            props = regionprops(img.astype(np.int64))
            ok = len(props) == len(ours)
            for p in props:
                r = ours.get(p.label)
                if r is None:
                    ok = False
                    continue
                nd = img.ndim
                lo, hi = p.bbox[:nd], p.bbox[nd:]
                centre = [(lo[a] + hi[a] - 1 + 1) // 2 for a in range(nd)][::-1]
                want = [p.area] + centre + ([0.0] if nd == 2 else []) + [p.euler_number]
                if not np.allclose(want, r[1:], rtol=1e-12, atol=1e-9):
                    ok = False
                    print("label", p.label, "want", want, "got", list(r[1:]))
        elif op == "csv":
            import pandas as pd
            df = pd.read_csv(f[1], sep=";", comment="#")
            want = [float(v) for v in f[3].split(",")]
            got = list(pd.to_numeric(df[f[2]], errors="coerce")[:len(want)])
            ok = np.allclose(want, got)
            if not ok:
                print(df.head())
        else:
            ok = False
        print(op, "ok" if ok else "MISMATCH", " ".join(f[1:5]))
        bad += 0 if ok else 1
    print()
    print(bad, "mismatches")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
