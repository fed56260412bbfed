"""Speed of the measurement tools' work against numpy/scipy on the same data.

usage: measurement_tools_peer.py <bench binary> [runs]

Writes the volumes to a temporary folder, then alternates runs of our
binary and of the peer (single-threaded) and prints min/median/max of the
ratios peer time / our time (above 1: we are faster):
  - field features over grey values, 256^3 8-bit: ConfigurationsHistograms
    plus the 256 feature maps, against the numpy per-threshold oracle
    (threshold, 2x2x2 configuration, bincount); the oracle is timed on 16
    thresholds and scaled to 256 (it takes minutes otherwise);
  - 16-bit 128^3: our time and peak memory (no peer);
  - relation analysis of two 512^3 float volumes against numpy computing the
    ten tallies (in slabs of 32 slices, so that its temporaries stay small),
    best of three on each side;
  - the Gauss tool's work against the filter alone (overhead, no peer).
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[var] = "1"

import numpy as np  # noqa: E402

np.seterr(all="ignore")


def ours(binary, *args):
    out = subprocess.run([binary, *map(str, args)], check=True, capture_output=True, text=True).stdout
    return [float(w) for w in out.split()]


def peer_configs(v, thresholds):
    t0 = time.perf_counter()
    for g in thresholds:
        b = (v > g).astype(np.uint8)
        conf = np.zeros(tuple(s - 1 for s in b.shape), dtype=np.uint8)
        for kz in (0, 1):
            for ky in (0, 1):
                for kx in (0, 1):
                    conf |= b[kz:kz + b.shape[0] - 1, ky:ky + b.shape[1] - 1, kx:kx + b.shape[2] - 1] << (
                        kx + 2 * ky + 4 * kz)
        np.bincount(conf.ravel(), minlength=256)
    return time.perf_counter() - t0


def peer_relation(a, b):
    t0 = time.perf_counter()
    tallies = np.zeros(8, dtype=np.int64)
    mind, maxd = np.finfo(np.float64).max, 0.0
    for z in range(0, a.shape[0], 32):
        x, y = a[z:z + 32], b[z:z + 32]
        na, nb = np.isnan(x), np.isnan(y)
        ok = ~(na | nb)
        gt, eq, lt = (x > y) & ok, (x == y) & ok, (x < y) & ok
        tallies += [np.count_nonzero(eq) + np.count_nonzero(na & nb), np.count_nonzero(gt), np.count_nonzero(lt),
                    np.count_nonzero(lt | eq), np.count_nonzero(gt | eq), np.count_nonzero(na ^ nb),
                    np.count_nonzero(na), np.count_nonzero(nb)]
        d = np.abs(x.astype(np.float64) - y)[ok & ~eq]
        if d.size:
            mind, maxd = min(mind, d.min()), max(maxd, d.max())
    return time.perf_counter() - t0


def spread(values):
    return "min %.2f / median %.2f / max %.2f" % (min(values), statistics.median(values), max(values))


def main():
    binary = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    rng = np.random.default_rng(67)
    with tempfile.TemporaryDirectory() as tmp:
        # Field features, 8-bit 256^3: smooth-ish random field so that the
        # thresholds cut real structures.
        n = 256
        v8 = rng.integers(0, 256, size=(n, n, n), dtype=np.uint8)
        p8 = os.path.join(tmp, "v8.raw")
        v8.tofile(p8)
        ratios, ours_t = [], []
        for _ in range(runs):
            counts, total, peak = ours(binary, "configs", "uint8", n, p8)
            peer = peer_configs(v8, range(0, 256, 16)) * 16
            ratios.append(peer / total)
            ours_t.append(total)
        print("field features 256^3 8-bit: ours %.3f s (median); numpy per-threshold / ours: %s"
              % (statistics.median(ours_t), spread(ratios)))
        del v8

        n = 128
        v16 = rng.integers(0, 65536, size=(n, n, n), dtype=np.uint16)
        p16 = os.path.join(tmp, "v16.raw")
        v16.tofile(p16)
        del v16
        res = [ours(binary, "configs", "uint16", n, p16) for _ in range(max(1, runs // 2))]
        print("field features 128^3 16-bit: counts %s s, counts + 65536 feature maps %s s, peak %s MiB"
              % (spread([r[0] for r in res]), spread([r[1] for r in res]), spread([r[2] for r in res])))

        n = 512
        a = rng.standard_normal((n, n, n), dtype=np.float32)
        b = a.copy()
        b[::7] += 0.5
        b[1::11] = np.nan
        pa, pb = os.path.join(tmp, "a.raw"), os.path.join(tmp, "b.raw")
        a.tofile(pa)
        b.tofile(pb)
        ratios = []
        for _ in range(runs):
            t = ours(binary, "relation", n, pa, pb)[0]
            ratios.append(min(peer_relation(a, b) for _ in range(3)) / t)
        print("relation 512^3 float: numpy ten tallies / ours: %s" % spread(ratios))
        del a, b
        os.remove(pa)
        os.remove(pb)

        n = 256
        g = rng.integers(0, 4096, size=(n, n, n), dtype=np.uint16)
        pg = os.path.join(tmp, "g.raw")
        g.tofile(pg)
        over = []
        for _ in range(runs):
            filt, tool = ours(binary, "gauss", n, pg, 2.0)
            over.append(tool / filt)
        print("Gauss tool work / filter alone, 256^3 16-bit, sigma 2: %s" % spread(over))


if __name__ == "__main__":
    main()
